// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"

#include "studio/recording_log.h"

namespace orvendel {

// Appends one line made of the take timestamp, a space, the text and a newline, as UTF-8; with no
// log location set, the text is dropped.
void Studio::appendRecordingLog(const QString &text)
{
    if (!m_recordingLogURL)
        return;
    const QString line =
        takeTimestamp(m_services.now()) + QLatin1Char(' ') + text + QLatin1Char('\n');
    appendToExistingFile(*m_recordingLogURL, line.toUtf8());
}

} // namespace orvendel
