// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QLoggingCategory>

// What the GStreamer foundation itself has to say: elements that are missing,
// links that fail, pipelines run to their end.
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
