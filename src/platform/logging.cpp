// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/logging.h"

// Each category shows messages of level info and above by default; debug messages stay off unless
// Qt's logging rules turn them on.
Q_LOGGING_CATEGORY(lcApp, "orvendel.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStudio, "orvendel.studio", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "orvendel.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "orvendel.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMeter, "orvendel.meter", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogo, "orvendel.logo", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScene, "orvendel.scene", QtInfoMsg)
