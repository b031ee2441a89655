// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devices/screencast_tokens.h"

#include <QSettings>

#include <memory>

namespace orvendel {

namespace {

const QString group = QStringLiteral("ScreenCastRestoreTokens");

std::unique_ptr<QSettings> openSettings(const QString &file)
{
    if (file.isEmpty())
        return std::make_unique<QSettings>(); // the application's names, set at launch
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

QString key(quint32 displayID)
{
    return group + QLatin1Char('/') + QString::number(displayID);
}

} // namespace

ScreenCastTokens::ScreenCastTokens(const QString &settingsFile) : m_settingsFile(settingsFile) {}

QString ScreenCastTokens::token(quint32 displayID) const
{
    return openSettings(m_settingsFile)->value(key(displayID)).toString();
}

void ScreenCastTokens::store(quint32 displayID, const QString &token)
{
    if (token.isEmpty()) {
        forget(displayID);
        return;
    }
    auto settings = openSettings(m_settingsFile);
    settings->setValue(key(displayID), token);
    settings->sync();
}

void ScreenCastTokens::forget(quint32 displayID)
{
    auto settings = openSettings(m_settingsFile);
    settings->remove(key(displayID));
    settings->sync();
}

} // namespace orvendel
