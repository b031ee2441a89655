// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "capture/audio_levels.h"
#include "capture/preview_feed.h"
#include "capture/recorder.h"
#include "platform/main_queue.h"

#include <QList>
#include <QMap>
#include <QMetaMethod>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvendel::test {

// A recorder driven by the test: it records every call the studio makes and
// lets the test send its reports (events, diagnostics, the preparation and
// close completions) whenever it likes. Unlike the real one it keeps
// reporting after close, so a test can also check that late reports are
// ignored.
class FakeRecorder : public Recorder
{
public:
    enum class CloseMode {
        held,      // the test calls completeClose()
        queued,    // completes on a later turn of the main queue
        immediate, // completes inside close()
    };

    struct PrepareCall
    {
        CaptureDevicePtr camera;
        std::optional<quint32> screenID;
        CaptureDevicePtr microphone;
        RecordingResolution preset = RecordingResolution::hd720;
    };

    explicit FakeRecorder(int index) : m_index(index) {}

    // What the studio did, in order: "prepare", "record", "stop", "close".
    QStringList calls;
    std::optional<PrepareCall> prepared;
    QString recordPath;
    // The settings the studio chose for the file.
    EncoderSettings recordEncoder;
    CloseMode closeMode = CloseMode::queued;
    // Answers prepare() at once with this outcome when set.
    std::optional<std::optional<QString>> autoPrepare;

    int index() const override { return m_index; }

    void prepare(CaptureDevicePtr camera, std::optional<quint32> screenID,
                 CaptureDevicePtr microphone, RecordingResolution preset,
                 PrepareCompletion completion) override
    {
        calls << QStringLiteral("prepare");
        prepared = PrepareCall{std::move(camera), screenID, std::move(microphone), preset};
        m_prepareCompletion = std::move(completion);
        if (autoPrepare)
            completePrepare(*autoPrepare);
    }
    void record(const QString &path, const EncoderSettings &encoder) override
    {
        calls << QStringLiteral("record");
        recordPath = path;
        recordEncoder = encoder;
    }
    void stop() override { calls << QStringLiteral("stop"); }
    void close(std::function<void()> completion) override
    {
        calls << QStringLiteral("close");
        m_closeCompletion = std::move(completion);
        switch (closeMode) {
        case CloseMode::immediate:
            completeClose();
            break;
        case CloseMode::queued:
            onMainQueue(this, [this] { completeClose(); });
            break;
        case CloseMode::held:
            break;
        }
    }

    AudioLevels *audioLevels() override { return &m_levels; }
    PreviewFeed *previewFeed() override { return &m_feed; }

    // ---- The test's side -------------------------------------------------
    bool hasEventCallback() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&Recorder::eventReported));
    }
    bool closePending() const { return bool(m_closeCompletion); }
    int count(const QString &call) const { return int(calls.count(call)); }

    void completePrepare(std::optional<QString> error = std::nullopt)
    {
        if (auto completion = std::exchange(m_prepareCompletion, {}))
            completion(std::move(error));
    }
    // Reports an event to the studio as the real recorder does: a kind the
    // studio acts on, the text it shows, and whether it is the last one.
    void fire(const RecorderEvent &event) { emit eventReported(m_index, event); }
    void fire(RecorderEvent::Kind kind, const QString &text, bool done = false)
    {
        fire(RecorderEvent{kind, text, done});
    }
    // The last report of a file, with what the file holds.
    void fireFinal(RecorderEvent::Kind kind, const QString &text,
                   std::optional<FileSummary> summary)
    {
        fire(RecorderEvent{kind, text, true, std::move(summary)});
    }
    void diagnose(const QString &text) { emit diagnosticReported(m_index, text); }

    void completeClose()
    {
        if (auto completion = std::exchange(m_closeCompletion, {}))
            completion();
    }

private:
    int m_index;
    PreviewFeed m_feed;
    PrepareCompletion m_prepareCompletion;
    std::function<void()> m_closeCompletion;
    AudioLevels m_levels;
};

// Makes FakeRecorders and remembers them without keeping them alive, so a
// test can reach each one and see when the studio let go of it.
class FakeRecorderFactory
{
public:
    // Applied to every new recorder before the studio sees it.
    std::function<void(FakeRecorder &)> configure;
    // Views in the order their recorders were made.
    QList<int> madeFor;

    RecorderFactory factory()
    {
        return [this](int index) -> RecorderPtr {
            auto recorder = std::make_shared<FakeRecorder>(index);
            if (configure)
                configure(*recorder);
            m_made[index] = recorder;
            madeFor.append(index);
            return recorder;
        };
    }

    // The latest recorder made for view, or null when none is alive.
    std::shared_ptr<FakeRecorder> at(int view) const { return m_made.value(view).lock(); }
    bool alive(int view) const { return !m_made.value(view).expired(); }

private:
    QMap<int, std::weak_ptr<FakeRecorder>> m_made;
};

} // namespace orvendel::test
