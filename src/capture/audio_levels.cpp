// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capture/audio_levels.h"

namespace orvendel {

AudioLevels::AudioLevels(QObject *parent) : QObject(parent) {}

void AudioLevels::setChannels(const QList<ChannelLevel> &channels)
{
    m_channels = channels;
    emit channelsChanged();
}

QVariantList AudioLevels::channelsVariant() const
{
    QVariantList list;
    list.reserve(m_channels.size());
    // Plain maps, so QML reads average and peak without knowing the C++ type.
    for (const auto &c : m_channels)
        list.append(
            QVariantMap{{QStringLiteral("average"), c.average}, {QStringLiteral("peak"), c.peak}});
    return list;
}

void AudioLevels::setActive(bool active)
{
    m_active = active;
    emit activeChanged();
}

} // namespace orvendel
