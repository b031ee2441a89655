// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/studio.h"
#include "support/fake_dialogs.h"
#include "support/fake_logo_burn_in.h"
#include "support/fake_media_platform.h"
#include "support/fake_recorder.h"
#include "support/manual_scheduler.h"
#include "support/studio_test_peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

namespace orvendel::test {

// A studio on fakes: scripted platform and dialogs, fake recorders and logo
// burn-in, manual clocks for the countdown and a burn-in's pace, a fixed
// "now" and a temporary destination folder.
// Sources are put straight into the studio's lists, so the take machinery is
// tested without discovery.
class TakeRig
{
public:
    FakeMediaPlatform platform;
    ManualScheduler scheduler;
    FakeDialogs dialogs;
    FakeRecorderFactory recorders;
    std::shared_ptr<FakeLogoBurnIn> logos = std::make_shared<FakeLogoBurnIn>();
    // The clock of a logo burn-in's pace, in milliseconds; moved by hand.
    qint64 monotonicMs = 0;
    QTemporaryDir dir;
    FreeSpaceAnswer space; // ok, no value reported
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22), Qt::UTC);
    QString version = QStringLiteral("2.4.1");
    std::unique_ptr<Studio> owned;
    // The studio under test: the rig's own, or one adopted from elsewhere.
    Studio *studio = nullptr;

    TakeRig() { make(); }
    // A free-space query still running on the thread pool reads the rig's
    // answer: the rig outlives it.
    ~TakeRig()
    {
        owned.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    TakeRig(const TakeRig &) = delete;
    TakeRig &operator=(const TakeRig &) = delete;

    StudioServices services()
    {
        StudioServices s;
        s.platform = &platform;
        s.makeRecorder = recorders.factory();
        s.logoBurnIn = logos;
        s.scheduler = &scheduler;
        s.dialogs = &dialogs;
        s.freeSpace = [this](const QString &) {
            return space;
        };
        s.shortVersion = version;
        s.now = [this] {
            return clock;
        };
        s.monotonicMs = [this] {
            return monotonicMs;
        };
        return s;
    }

    Studio &make()
    {
        owned = std::make_unique<Studio>(services());
        return adopt(owned.get());
    }

    Studio &adopt(Studio *target)
    {
        studio = target;
        studio->setDestination(dir.path());
        return *studio;
    }

    StudioTestPeer peer() { return StudioTestPeer{*studio}; }

    // Lists cameras "cam0".."cam{n-1}" named "Camera A", "Camera B", ...,
    // microphones "mic0".. named "Mic A", ..., and one display 69733378.
    void listSources(int cameraCount = 4, int micCount = 2)
    {
        QList<CaptureDevicePtr> cams;
        for (int i = 0; i < cameraCount; ++i)
            cams << fakeDevice(QStringLiteral("cam%1").arg(i),
                               QStringLiteral("Camera ") + QChar('A' + i));
        QList<CaptureDevicePtr> mics;
        for (int i = 0; i < micCount; ++i)
            mics << fakeDevice(QStringLiteral("mic%1").arg(i),
                               QStringLiteral("Mic ") + QChar('A' + i));
        peer().setCameras(cams);
        peer().setMicrophones(mics);
        peer().setScreens({ScreenChoice{69733378, QStringLiteral("Screen 1: Built-in · Main")}});
    }

    static void drainMainQueue()
    {
        // Queued calls posted by queued calls run too.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Selects sources for views and opens the previews with every recorder
    // answering success: phase "preview".
    void openWith(const QStringList &ids, const QStringList &mics = {})
    {
        for (int view = 0; view < ids.size(); ++view)
            studio->setCameraID(view, ids.at(view));
        for (int view = 0; view < mics.size(); ++view)
            studio->setMicID(view, mics.at(view));
        studio->openPreviews();
        drainMainQueue();
        for (int view : studio->recorders().keys())
            rec(view)->completePrepare();
    }

    // Runs the countdown out and starts the take: phase "starting".
    void countdownToStart()
    {
        studio->record();
        scheduler.advance(5000);
        scheduler.advance(150);
    }

    std::shared_ptr<FakeRecorder> rec(int view) const { return recorders.at(view); }

    QString takeFile(const QString &name) const { return QDir(*studio->lastTake()).filePath(name); }

    QStringList logLines() const
    {
        QFile file(*studio->recordingLogURL());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(file.readAll());
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }
    // Log lines without their timestamps (header line 1 has none).
    QStringList logTexts() const
    {
        QStringList texts;
        const QStringList lines = logLines();
        for (int i = 0; i < lines.size(); ++i)
            texts << (i == 0 ? lines.at(i) : lines.at(i).mid(21));
        return texts;
    }
};

} // namespace orvendel::test
