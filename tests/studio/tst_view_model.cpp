// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/view_model.h"
#include "support/take_rig.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace orvendel;
using namespace orvendel::test;

namespace {

using Write = std::function<void(TakeRig &)>;

// Looks up each role's name in the model's roleNames, giving an empty string for an unknown role.
// The names are sorted so that expectations do not depend on the order dataChanged lists its roles
// in.
QStringList roleNames(const ViewModel &model, const QList<int> &roles)
{
    QStringList names;
    for (int role : roles)
        names << QString::fromLatin1(model.roleNames().value(role));
    names.sort();
    return names;
}

// What one write announced: per changed row, the names of its changed roles.
struct Announced
{
    // Changed row to its sorted role names. A map keeps the rows in ascending order for keys().
    QMap<int, QStringList> rows;
    // Names of the Studio signals in the order they were emitted.
    QStringList studioSignals;
};

// Watches the model and the studio only while write runs, then removes every connection it made.
// This lets one rig be measured again and again without earlier announcements leaking in.
Announced announcedBy(TakeRig &rig, const Write &write)
{
    ViewModel &model = *rig.studio->viewModel();
    Announced announced;
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged, &model,
        [&](const QModelIndex &first, const QModelIndex &last, const QList<int> &roles) {
            // Each dataChanged must cover a single row and come at most once per row. A failed
            // check fails the test and returns from the handler.
            QCOMPARE(first.row(), last.row());
            QVERIFY(!announced.rows.contains(first.row()));
            announced.rows.insert(first.row(), roleNames(model, roles));
        });
    // Each listed Studio signal takes no arguments, so one pointer-to-member type covers them all.
    // The model is the context object, so the disconnect below removes these connections too.
    for (auto [signal, name] : std::initializer_list<std::pair<void (Studio::*)(), const char *>>{
             {&Studio::cameraIDsChanged, "cameraIDsChanged"},
             {&Studio::micIDsChanged, "micIDsChanged"},
             {&Studio::viewNamesChanged, "viewNamesChanged"},
             {&Studio::logosChanged, "logosChanged"},
             {&Studio::resolutionsChanged, "resolutionsChanged"},
             {&Studio::statesChanged, "statesChanged"},
             {&Studio::interruptionsChanged, "interruptionsChanged"}}) {
        QObject::connect(
            rig.studio, signal, &model,
            [&announced, name = QString::fromLatin1(name)] { announced.studioSignals << name; });
    }
    write(rig);
    // Disconnecting by the model as receiver removes both the dataChanged handler and the studio
    // signal handlers added above.
    QObject::disconnect(&model, nullptr, &model, nullptr);
    QObject::disconnect(rig.studio, nullptr, &model, nullptr);
    return announced;
}

QVariant valueOf(TakeRig &rig, int view, ViewModel::Role role)
{
    // Reads one role of one view straight from the model, without building a QModelIndex.
    return rig.studio->viewModel()->value(view, role);
}

// Each choice row is a map; a row without a "text" key yields an empty string.
QStringList choiceTexts(const QVariant &rows)
{
    QStringList texts;
    for (const QVariant &row : rows.toList())
        texts << row.toMap().value(QStringLiteral("text")).toString();
    return texts;
}

} // namespace

// ViewModel tests. Every test starts from its own TakeRig, and the data-driven ones use a fresh
// rig per row.
class TestViewModel : public QObject
{
    Q_OBJECT

private slots:
    // The tester checks the model's invariants on every change while sources are listed and
    // previews opened. Five rows are expected even though only three camera ids are given.
    void isAWellBehavedListModel()
    {
        TakeRig rig;
        QAbstractItemModelTester tester(rig.studio->viewModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        rig.listSources();
        rig.openWith({"cam0", "", "cam1"}, {"mic0"});
        QCOMPARE(rig.studio->viewModel()->rowCount(), 5);
    }

    // A write to one view announces that row only, with exactly the roles
    // whose values changed, and the studio's signal for the changed part.
    void oneWriteAnnouncesItsRowAndRoles_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("roles");
        QTest::addColumn<QStringList>("studioSignals");

        // The id is already listed, so only sourceID changes and sourceChoices stays as it was.
        QTest::newRow("listed source")
            << Write([](TakeRig &r) { r.studio->setCameraID(2, "cam1"); }) << 2
            << QStringList{"sourceID"} << QStringList{"cameraIDsChanged"};
        // An id no device matches adds an entry to that view's picker, so sourceChoices changes
        // along with sourceID.
        QTest::newRow("unlisted source adds its own row")
            << Write([](TakeRig &r) { r.studio->setCameraID(4, "gone"); }) << 4
            << QStringList{"sourceChoices", "sourceID"} << QStringList{"cameraIDsChanged"};
        // Choosing a microphone also changes the meter's placeholder text.
        QTest::newRow("microphone")
            << Write([](TakeRig &r) { r.studio->setMicID(3, "mic1"); }) << 3
            << QStringList{"meterPlaceholder", "micID"} << QStringList{"micIDsChanged"};
        QTest::newRow("view name")
            << Write([](TakeRig &r) { r.studio->setViewName(0, "Wide"); }) << 0
            << QStringList{"viewName"} << QStringList{"viewNamesChanged"};
        QTest::newRow("resolution")
            << Write([](TakeRig &r) { r.studio->setResolution(1, "4K"); }) << 1
            << QStringList{"resolution"} << QStringList{"resolutionsChanged"};
        // Every logo field also changes the combined logo role.
        QTest::newRow("logo switched on")
            << Write([](TakeRig &r) { r.studio->setLogoEnabled(1, true); }) << 1
            << QStringList{"logo", "logoEnabled"} << QStringList{"logosChanged"};
        QTest::newRow("logo position")
            << Write([](TakeRig &r) { r.studio->setLogoPosition(3, "Center"); }) << 3
            << QStringList{"logo", "logoPosition"} << QStringList{"logosChanged"};
        QTest::newRow("logo size")
            << Write([](TakeRig &r) { r.studio->setLogoWidthFraction(0, 0.28); }) << 0
            << QStringList{"logo", "logoWidthFraction"} << QStringList{"logosChanged"};
        // An image changes the button text as well, from choosing to replacing.
        QTest::newRow("logo image") << Write([](TakeRig &r) {
            r.studio->setLogo(2, LogoOverlay(QImage(4, 4, QImage::Format_ARGB32), "brand.png"));
        }) << 2 << QStringList{"chooseLogoText", "logo", "logoHasImage", "logoName"}
                                    << QStringList{"logosChanged"};
        // The status stays ViewInactive, so only the text changes.
        QTest::newRow("state text only")
            << Write([](TakeRig &r) { r.peer().setState(1, "Opening…", Studio::ViewInactive); })
            << 1 << QStringList{"stateText"} << QStringList{"statesChanged"};
        // Entering ViewRecording changes the status and the recording flag as well as the text.
        QTest::newRow("recording")
            << Write([](TakeRig &r) { r.peer().setState(4, "Recording", Studio::ViewRecording); })
            << 4 << QStringList{"recording", "stateText", "status"} << QStringList{"statesChanged"};
    }

    void oneWriteAnnouncesItsRowAndRoles()
    {
        QFETCH(Write, write);
        QFETCH(int, row);
        QFETCH(QStringList, roles);
        QFETCH(QStringList, studioSignals);
        TakeRig rig;
        // Sources are listed before watching begins, so only the write's own changes are counted.
        rig.listSources();

        const Announced announced = announcedBy(rig, write);

        // keys() must be exactly the one expected row; any other row announced fails here.
        QCOMPARE(announced.rows.keys(), QList<int>{row});
        QCOMPARE(announced.rows.value(row), roles);
        QCOMPARE(announced.studioSignals, studioSignals);
    }

    // Writing what a view already holds, or to no view at all, announces
    // nothing.
    void writesThatChangeNothingAreSilent()
    {
        // The first two writes happen before watching, so writing them again changes nothing.
        TakeRig rig;
        rig.listSources();
        rig.studio->setCameraID(0, "cam0");
        rig.studio->setLogoEnabled(0, true);
        const Announced announced = announcedBy(rig, [](TakeRig &r) {
            r.studio->setCameraID(0, "cam0");
            // These set a name and resolution the views must already hold, a position the studio
            // must ignore, and views 5 and -1, which lie outside rows 0 to 4.
            r.studio->setViewName(1, "Perspective 2");
            r.studio->setResolution(2, "720p");
            r.studio->setLogoEnabled(0, true);
            r.studio->setLogoPosition(0, "Nowhere");
            r.studio->setCameraID(5, "cam1");
            r.studio->setMicID(-1, "mic0");
        });
        QVERIFY(announced.rows.isEmpty());
        QVERIFY(announced.studioSignals.isEmpty());
    }

    // A new device list reaches every card's pickers, and nothing else.
    void deviceListsChangeOnlyThePickerRows()
    {
        // No sources are listed first, so the new camera list changes every row's sourceChoices
        // and nothing else. No studio signal fires, since no view's own values changed.
        TakeRig rig;
        const Announced cameras = announcedBy(
            rig, [](TakeRig &r) { r.peer().setCameras({fakeDevice("cam0", "Camera A")}); });
        for (int row = 0; row < 5; ++row)
            QCOMPARE(cameras.rows.value(row), QStringList{"sourceChoices"});
        QVERIFY(cameras.studioSignals.isEmpty());
        const Announced mics = announcedBy(
            rig, [](TakeRig &r) { r.peer().setMicrophones({fakeDevice("mic0", "Mic A")}); });
        // The microphone list also reaches all five rows; row 3 must show only microphoneChoices.
        QCOMPARE(mics.rows.size(), 5);
        QCOMPARE(mics.rows.value(3), QStringList{"microphoneChoices"});
    }

    // What the pickers list: none, the listed devices and screens, and a
    // saved value that is not listed under its own row.
    void pickerRows()
    {
        TakeRig rig;
        rig.listSources(2, 1);
        // Row 1 saves a camera id and a microphone id that no listed device matches; row 2 saves
        // listed ones.
        rig.studio->setCameraID(1, "cam-gone");
        rig.studio->setMicID(1, "mic-gone");
        rig.studio->setCameraID(2, "cam1");
        rig.studio->setMicID(2, "mic0");

        // "Off" always comes first, then the cameras, then the screen entry.
        const QStringList listed{"Off", "Camera A", "Camera B", "Screen 1: Built-in · Main"};
        QCOMPARE(choiceTexts(valueOf(rig, 0, ViewModel::SourceChoicesRole)), listed);
        // Only the row holding the unlisted id gets the extra entry, appended last.
        QCOMPARE(choiceTexts(valueOf(rig, 1, ViewModel::SourceChoicesRole)),
                 listed + QStringList{"Unavailable saved source"});
        QCOMPARE(choiceTexts(valueOf(rig, 2, ViewModel::SourceChoicesRole)), listed);
        QCOMPARE(choiceTexts(valueOf(rig, 0, ViewModel::MicrophoneChoicesRole)),
                 (QStringList{"No audio", "Mic A"}));
        QCOMPARE(choiceTexts(valueOf(rig, 1, ViewModel::MicrophoneChoicesRole)),
                 (QStringList{"No audio", "Mic A", "Unavailable saved input"}));

        // The extra entry carries the saved id as its value, "Off" carries an empty value, and the
        // screen's value is a "screen:" prefix plus a number.
        const QVariantList source = valueOf(rig, 1, ViewModel::SourceChoicesRole).toList();
        QCOMPARE(source.constLast().toMap().value("value").toString(), QStringLiteral("cam-gone"));
        QCOMPARE(source.constFirst().toMap().value("value").toString(), QString());
        QCOMPARE(source.at(3).toMap().value("value").toString(), QStringLiteral("screen:69733378"));

        // The static pickers take no view and list their choices in a fixed order.
        QCOMPARE(choiceTexts(ViewModel::resolutionChoices()),
                 (QStringList{"720p · 1280 × 720", "1080p · 1920 × 1080", "4K · 3840 × 2160"}));
        QCOMPARE(choiceTexts(ViewModel::logoPositionChoices()),
                 (QStringList{"Top left", "Top right", "Bottom left", "Bottom right", "Center"}));
        QCOMPARE(choiceTexts(ViewModel::logoSizeChoices()),
                 (QStringList{"Small", "Medium", "Large"}));
    }

    // The texts and flags a card shows, as the view's values decide them.
    void derivedTexts()
    {
        TakeRig rig;
        rig.listSources();
        const auto text = [&](int view, ViewModel::Role role) {
            return valueOf(rig, view, role).toString();
        };
        // Titles number views from one with two digits: view 0 gives 01, and view 4 gives 05.
        QCOMPARE(text(0, ViewModel::TitleRole), QStringLiteral("PERSPECTIVE 01"));
        QCOMPARE(text(4, ViewModel::TitleRole), QStringLiteral("PERSPECTIVE 05"));
        QCOMPARE(text(0, ViewModel::ChooseLogoTextRole), QStringLiteral("Choose PNG logo…"));
        QCOMPARE(text(0, ViewModel::MeterPlaceholderRole), QStringLiteral("No audio selected"));
        rig.studio->setLogo(0, LogoOverlay(QImage(4, 4, QImage::Format_ARGB32), "a.png"));
        QCOMPARE(text(0, ViewModel::ChooseLogoTextRole), QStringLiteral("Replace PNG…"));

        // Once previews are open, the meter and preview roles follow each view's devices. View 2
        // has no camera, so it has no preview feed, and view 1 has no microphone, so its meter is
        // not live.
        rig.openWith({"cam0", "cam1"}, {"mic0"});
        QCOMPARE(text(0, ViewModel::MeterPlaceholderRole),
                 QStringLiteral("Open previews to see input levels"));
        QVERIFY(valueOf(rig, 0, ViewModel::MeterLiveRole).toBool());
        QVERIFY(!valueOf(rig, 1, ViewModel::MeterLiveRole).toBool()); // no microphone
        QVERIFY(valueOf(rig, 1, ViewModel::PreviewOpenRole).toBool());
        QVERIFY(!valueOf(rig, 2, ViewModel::PreviewOpenRole).toBool());
        // The feed and level roles hand out the recorder's own objects, or null where a view has
        // none.
        QCOMPARE(valueOf(rig, 1, ViewModel::PreviewFeedRole).value<QObject *>(),
                 rig.rec(1)->previewFeed());
        QCOMPARE(valueOf(rig, 0, ViewModel::AudioLevelsRole).value<QObject *>(),
                 rig.rec(0)->audioLevels());
        QCOMPARE(valueOf(rig, 2, ViewModel::PreviewFeedRole).value<QObject *>(), nullptr);
        QCOMPARE(text(0, ViewModel::StateTextRole), QStringLiteral("Ready · 720p"));
        QVERIFY(!valueOf(rig, 0, ViewModel::RecordingRole).toBool());

        // After the countdown, a recording event from recorder 0 sets that view's recording flag
        // and its status.
        rig.countdownToStart();
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        QVERIFY(valueOf(rig, 0, ViewModel::RecordingRole).toBool());
        QCOMPARE(valueOf(rig, 0, ViewModel::StatusRole).toInt(), int(Studio::ViewRecording));
    }

    // A scene load is one write of the whole setup: each changed row once,
    // the studio's signals once each, in the order of the view's parts.
    void wholeSetupWriteAnnouncesEachRowOnce()
    {
        // The scene load lists the devices again: both studios see the same.
        const auto listDevices = [](TakeRig &r) {
            // Both rigs list the same devices, so the loaded ids are found in the other rig and no
            // picker row changes.
            r.platform.videoDevices = {fakeDevice("cam0", "Camera A")};
            r.platform.audioDevices = {fakeDevice("mic0", "Mic A")};
            r.studio->refresh();
        };
        TakeRig rig;
        listDevices(rig);
        rig.studio->setCameraID(0, "cam0");
        rig.studio->setMicID(0, "mic0");
        rig.studio->setViewName(3, "Desk");
        rig.studio->setResolution(3, "1080p");
        // The save message names the scene by its file name without the .json suffix.
        rig.studio->saveSceneTo(rig.dir.filePath("scene.json"));
        QCOMPARE(rig.studio->message(), QStringLiteral("Scene saved: scene"));

        TakeRig other;
        listDevices(other);
        // loadSceneFrom runs inside the watched write, so everything it changes in the other rig
        // is counted.
        const Announced announced = announcedBy(other, [&](TakeRig &r) {
            QCOMPARE(r.studio->loadSceneFrom(rig.dir.filePath("scene.json")),
                     Studio::SceneLoad::loaded);
        });
        // Rows 1, 2 and 4 hold the same values as before, so they stay silent.
        QCOMPARE(announced.rows.keys(), (QList<int>{0, 3}));
        QCOMPARE(announced.rows.value(0),
                 (QStringList{"meterPlaceholder", "micID", "sourceID", "stateText"}));
        QCOMPARE(announced.rows.value(3), (QStringList{"resolution", "viewName"}));
        // logosChanged and interruptionsChanged do not fire, because nothing in those parts
        // differs between the two rigs.
        QCOMPARE(announced.studioSignals,
                 (QStringList{"cameraIDsChanged", "micIDsChanged", "viewNamesChanged",
                              "resolutionsChanged", "statesChanged"}));
    }
};

QTEST_GUILESS_MAIN(TestViewModel)
#include "tst_view_model.moc"
