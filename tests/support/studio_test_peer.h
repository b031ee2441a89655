// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/studio.h"

#include <QMetaEnum>

namespace orvendel {

// Reaches the studio's private state from tests, to set up a situation
// directly instead of driving a whole take to it.
struct StudioTestPeer
{
    // Held by reference and owning nothing, so a peer is only usable while the studio it was made
    // from is alive.
    Studio &studio;

    void setPhase(Studio::Phase phase) { studio.setPhase(phase); }
    // By the phase's text, for tables of phases.
    void setPhase(const QString &name)
    {
        // Walks every enumerator of Studio::Phase through Qt's meta-enum, compares each one's
        // phaseName text with the given name, and sets the first match.
        const QMetaEnum phases = QMetaEnum::fromType<Studio::Phase>();
        for (int i = 0; i < phases.keyCount(); ++i) {
            const auto phase = Studio::Phase(phases.value(i));
            if (Studio::phaseName(phase) == name) {
                studio.setPhase(phase);
                return;
            }
        }
        // An unknown name ends the test program instead of leaving the phase as it was, so a
        // mistyped table row cannot pass unnoticed.
        qFatal("no phase named %s", qPrintable(name));
    }
    void setState(int view, const QString &text, Studio::ViewStatus status)
    {
        studio.setState(view, text, status);
    }
    void setMessage(const QString &message) { studio.setMessage(message); }
    void setStates(QStringList states) { studio.setStates(std::move(states)); }
    void setRecorders(QMap<int, RecorderPtr> recorders)
    {
        studio.setRecorders(std::move(recorders));
    }
    void setCameras(QList<CaptureDevicePtr> cameras) { studio.setCameras(std::move(cameras)); }
    void setMicrophones(QList<CaptureDevicePtr> mics) { studio.setMicrophones(std::move(mics)); }
    void setScreens(QList<ScreenChoice> screens) { studio.setScreens(std::move(screens)); }
    void setRecordingLogURL(std::optional<QString> url)
    {
        // This and the setActiveCaptures, setFinished, setStopRequested, setFailed and setPending
        // helpers assign the studio's fields directly, so nothing beyond the field itself changes.
        // The other helpers here go through the studio's own setters.
        studio.m_recordingLogURL = std::move(url);
    }
    void setCountdown(std::optional<int> value) { studio.setCountdown(value); }
    void setActiveCaptures(QSet<int> value) { studio.m_activeCaptures = std::move(value); }
    void setFinished(QSet<int> value) { studio.m_finished = std::move(value); }
    void setStopRequested(bool value) { studio.m_stopRequested = value; }
    void setFailed(bool value) { studio.m_failed = value; }
    void setInterruptions(QStringList value) { studio.setInterruptions(std::move(value)); }
    void setStarted(std::optional<QDateTime> value) { studio.setStarted(std::move(value)); }
    void setLastTake(std::optional<QString> value) { studio.setLastTake(std::move(value)); }
    void setPending(QSet<int> value) { studio.m_pending = std::move(value); }
    // These three run one step of a take directly, without the scheduler or a recorder having to
    // trigger it. For ready, an empty error means the view came up, and a set one means it failed.
    void prepare() { studio.prepare(); }
    void ready(int view, const std::optional<QString> &error) { studio.ready(view, error); }
    void beginRecording() { studio.beginRecording(); }
};

} // namespace orvendel
