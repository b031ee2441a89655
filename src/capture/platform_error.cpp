// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/platform_error.h"

#include <QRegularExpression>

#include <utility>

namespace orvendel {

namespace {

// GStreamer's debug details run over several lines ("file.c(12): function
// (): /GstPipeline:…:\nsystem error: …").
QString oneLine(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    return QString(text).replace(lineBreak, QStringLiteral(" ")).trimmed();
}

} // namespace

PlatformError PlatformError::fromGStreamer(const QString &message, GStreamerReport report)
{
    PlatformError error;
    error.kind = Kind::gstreamer;
    error.message = oneLine(message);
    report.debug = oneLine(report.debug);

    QString details;
    if (!report.element.isEmpty())
        details = QStringLiteral("element ") + report.element;
    if (!report.domain.isEmpty()) {
        if (!details.isEmpty())
            details += QStringLiteral(", ");
        details += report.domain + QStringLiteral(" code ") + QString::number(report.code);
        if (!report.codeName.isEmpty())
            details += QStringLiteral(" (") + report.codeName + QLatin1Char(')');
    }
    if (!report.debug.isEmpty()) {
        if (!details.isEmpty())
            details += QStringLiteral("; ");
        details += QStringLiteral("debug: ") + report.debug;
    }
    error.description = details.isEmpty()
                            ? error.message
                            : error.message + QStringLiteral(" [") + details + QLatin1Char(']');
    error.reported = std::move(report);
    return error;
}

PlatformError PlatformError::session(Kind kind, const QString &message)
{
    PlatformError error;
    error.kind = kind;
    error.message = message;
    error.description = message;
    return error;
}

PlatformError PlatformError::refusal(const QString &message)
{
    return session(Kind::refused, message);
}

} // namespace orvendel
