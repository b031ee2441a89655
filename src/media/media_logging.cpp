// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "media/media_logging.h"

Q_LOGGING_CATEGORY(lcMedia, "orvendel.media", QtInfoMsg)
