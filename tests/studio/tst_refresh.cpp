// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/studio.h"
#include "support/fake_media_platform.h"
#include "support/studio_test_peer.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

QStringList idsOf(const QList<CaptureDevicePtr> &devices)
{
    QStringList ids;
    for (const auto &device : devices)
        ids << device->uniqueID();
    return ids;
}

QStringList namesOf(const QList<ScreenChoice> &screens)
{
    QStringList names;
    for (const auto &screen : screens)
        names << screen.name;
    return names;
}

const QString tail =
    QStringLiteral(" display(s). Choose up to five perspectives, including one screen.");

} // namespace

class TestRefresh : public QObject
{
    Q_OBJECT

    FakeMediaPlatform platform;

    StudioServices services()
    {
        StudioServices services;
        services.platform = &platform;
        return services;
    }

private slots:
    void init()
    {
        platform = {};
        platform.videoDevices = {fakeDevice("cam-a", "Desk Camera"),
                                 fakeDevice("cam-b", "Overhead")};
        platform.audioDevices = {fakeDevice("mic-a", "Yeti"),
                                 fakeDevice("mic-b", "Monitor of Speakers")};
        // The second screen has no display number: skipped, but counted.
        platform.screenList = {PlatformScreen{101, "DELL U2720Q"},
                               PlatformScreen{std::nullopt, "Ghost"},
                               PlatformScreen{303, "Built-in Display"}};
        platform.mainDisplay = 303;
    }

    void listsSourcesAndCounts()
    {
        Studio studio{services()};
        QSignalSpy cameras(&studio, &Studio::camerasChanged);
        QSignalSpy microphones(&studio, &Studio::microphonesChanged);
        QSignalSpy screens(&studio, &Studio::screensChanged);
        QSignalSpy message(&studio, &Studio::messageChanged);

        studio.refresh();

        QCOMPARE(idsOf(studio.cameras()), (QStringList{"cam-a", "cam-b"}));
        QCOMPARE(idsOf(studio.microphones()), (QStringList{"mic-a", "mic-b"}));
        QCOMPARE(namesOf(studio.screens()),
                 (QStringList{"Screen 1: DELL U2720Q",
                              QString::fromUtf8("Screen 3: Built-in Display \u00b7 Main")}));
        QCOMPARE(studio.screens().at(0).id(), QStringLiteral("screen:101"));
        QCOMPARE(studio.screens().at(1).displayID, 303u);
        QCOMPARE(studio.message(), QStringLiteral("2 camera(s), 2") + tail);
        QCOMPARE(cameras.count(), 1);
        QCOMPARE(microphones.count(), 1);
        QCOMPARE(screens.count(), 1);
        QCOMPARE(message.count(), 1);
    }

    void mainDisplaySecondInTheList()
    {
        platform.screenList = {PlatformScreen{7, "Left"}, PlatformScreen{8, "Right"}};
        platform.mainDisplay = 8;
        Studio studio{services()};
        studio.refresh();
        QCOMPARE(namesOf(studio.screens()),
                 (QStringList{"Screen 1: Left", QString::fromUtf8("Screen 2: Right \u00b7 Main")}));
    }

    void displayIdsUseAllThirtyTwoBits()
    {
        platform.screenList = {PlatformScreen{4294967295u, "Wide"}};
        platform.mainDisplay = 1;
        Studio studio{services()};
        studio.refresh();
        QCOMPARE(studio.screens().at(0).id(), QStringLiteral("screen:4294967295"));
        QCOMPARE(studio.screens().at(0).name, QStringLiteral("Screen 1: Wide"));
    }

    void noCamerasOneDisplay()
    {
        platform.videoDevices.clear();
        platform.screenList = {PlatformScreen{5, "screen (1920 \u00d7 1080)"}};
        platform.mainDisplay = 5;
        Studio studio{services()};
        studio.refresh();
        QCOMPARE(studio.message(), QStringLiteral("0 camera(s), 1") + tail);
    }

    void microphonesDoNotCount()
    {
        platform.audioDevices.clear();
        Studio studio{services()};
        studio.refresh();
        const QString without = studio.message();
        platform.audioDevices = {fakeDevice("m1", "One"), fakeDevice("m2", "Two"),
                                 fakeDevice("m3", "Three")};
        studio.refresh();
        QCOMPARE(studio.message(), without);
        QCOMPARE(studio.microphones().size(), 3);
    }

    void nothingChangesOutsideIdle()
    {
        Studio studio{services()};
        StudioTestPeer peer{studio};
        studio.refresh();
        peer.setPhase(QStringLiteral("preview"));
        peer.setMessage(QStringLiteral("Previews ready. Record starts all selected sources."));
        platform.videoDevices.clear();
        platform.screenList.clear();

        QSignalSpy cameras(&studio, &Studio::camerasChanged);
        QSignalSpy message(&studio, &Studio::messageChanged);
        studio.refresh();
        QCOMPARE(cameras.count(), 0);
        QCOMPARE(message.count(), 0);
        QCOMPARE(studio.cameras().size(), 2);
        QCOMPARE(studio.screens().size(), 2);
        QCOMPARE(studio.message(),
                 QStringLiteral("Previews ready. Record starts all selected sources."));
    }

    void viewsKeepTheirSources()
    {
        Studio studio{services()};
        studio.refresh();
        studio.setCameraID(0, QStringLiteral("cam-b"));
        studio.setCameraID(1, QStringLiteral("screen:303"));
        studio.setMicID(0, QStringLiteral("mic-a"));
        platform.videoDevices = {fakeDevice("cam-a", "Desk Camera")};
        platform.audioDevices.clear();
        studio.refresh();
        QCOMPARE(studio.cameraIDs().at(0), QStringLiteral("cam-b"));
        QCOMPARE(studio.micIDs().at(0), QStringLiteral("mic-a"));
        QCOMPARE(studio.sourceName(0), QStringLiteral("Unknown source"));
        QCOMPARE(studio.sourceName(1), QString::fromUtf8("Screen 3: Built-in Display \u00b7 Main"));
    }

    void sourceNames()
    {
        Studio studio{services()};
        studio.refresh();
        studio.setCameraID(0, QStringLiteral("cam-b"));
        studio.setCameraID(1, QStringLiteral("screen:101"));
        studio.setCameraID(2, QStringLiteral("screen:999"));
        studio.setCameraID(3, QStringLiteral("mic-a")); // a microphone is not a source
        QCOMPARE(studio.sourceName(0), QStringLiteral("Overhead"));
        QCOMPARE(studio.sourceName(1), QStringLiteral("Screen 1: DELL U2720Q"));
        QCOMPARE(studio.sourceName(2), QStringLiteral("Unknown source"));
        QCOMPARE(studio.sourceName(3), QStringLiteral("Unknown source"));
        QCOMPARE(studio.sourceName(4), QStringLiteral("Unknown source"));

        // With no cameras listed at all, a screen is still found.
        platform.videoDevices.clear();
        studio.refresh();
        QCOMPARE(studio.sourceName(0), QStringLiteral("Unknown source"));
        QCOMPARE(studio.sourceName(1), QStringLiteral("Screen 1: DELL U2720Q"));
    }

    void emptyIdIsUnknownEvenForANamelessDevice()
    {
        platform.videoDevices = {fakeDevice("", "No ID")};
        Studio studio{services()};
        studio.refresh();
        QCOMPARE(studio.sourceName(0), QStringLiteral("Unknown source"));
    }
};

QTEST_GUILESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
