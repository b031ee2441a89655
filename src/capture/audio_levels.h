// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/channel_level.h"

#include <QList>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace orvendel {

// The observable level model of one recorder. Written on the main thread
// only; the meter views observe it directly.
class AudioLevels : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList channels READ channelsVariant NOTIFY channelsChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)

public:
    explicit AudioLevels(QObject *parent = nullptr);

    QList<ChannelLevel> channels() const { return m_channels; }
    void setChannels(const QList<ChannelLevel> &channels);
    QVariantList channelsVariant() const;

    bool active() const { return m_active; }
    void setActive(bool active);

    // Set by the recorder to its peak reset; the meter view calls it.
    std::function<void()> resetPeaks;
    Q_INVOKABLE void requestPeakReset()
    {
        if (resetPeaks)
            resetPeaks();
    }

signals:
    void channelsChanged();
    void activeChanged();

private:
    QList<ChannelLevel> m_channels;
    bool m_active = false;
};

} // namespace orvendel
