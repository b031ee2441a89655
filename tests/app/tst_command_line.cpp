// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/command_line.h"

#include <QTest>

using namespace orvendel;
using Mode = CommandLine::Mode;

// Lets QTest keep Mode in a data column and lets QFETCH read it back.
Q_DECLARE_METATYPE(CommandLine::Mode)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the arguments, with no program name in front, then the expected mode,
    // test-sources flag, scene path, seconds and destination.
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("testSources");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<double>("seconds"); // 0: none
        QTest::addColumn<QString>("destination");

        // With no arguments the mode is window, and every other field keeps its empty default.
        QTest::newRow("no arguments: window")
            << QStringList{} << Mode::window << false << "" << 0.0 << "";
        QTest::newRow("window with test sources")
            << QStringList{"--test-sources"} << Mode::window << true << "" << 0.0 << "";
        QTest::newRow("help") << QStringList{"--help"} << Mode::help << false << "" << 0.0 << "";
        QTest::newRow("short help") << QStringList{"-h"} << Mode::help << false << "" << 0.0 << "";
        QTest::newRow("version") << QStringList{"--version"} << Mode::version << false << "" << 0.0
                                 << "";
        QTest::newRow("sources") << QStringList{"sources"} << Mode::sources << false << "" << 0.0
                                 << "";
        QTest::newRow("sources, test sources")
            << QStringList{"sources", "--test-sources"} << Mode::sources << true << "" << 0.0 << "";
        // record with only a scene: seconds and destination stay unset, which the rows write as
        // 0.0 and "".
        QTest::newRow("record minimal") << QStringList{"record", "--scene", "a.json"}
                                        << Mode::record << false << "a.json" << 0.0 << "";
        // Options may come in any order after record; "4.5" becomes 4.5 seconds.
        QTest::newRow("record full")
            << QStringList{"record", "--test-sources", "--scene", "s.json", "--seconds",
                           "4.5",    "--destination",  "/tmp/out"}
            << Mode::record << true << "s.json" << 4.5 << "/tmp/out";
        // --name=value works the same as a value given in the next argument.
        QTest::newRow("record with = forms")
            << QStringList{"record", "--scene=s.json", "--seconds=2", "--destination=d"}
            << Mode::record << false << "s.json" << 2.0 << "d";
        // The argument after --scene is its value even when it holds spaces or " -v2", so it is
        // not read as an option.
        QTest::newRow("scene path with spaces and dashes")
            << QStringList{"record", "--scene", "My Studio Scene -v2.json"} << Mode::record << false
            << "My Studio Scene -v2.json" << 0.0 << "";
        // record requires --scene.
        QTest::newRow("record without scene")
            << QStringList{"record"} << Mode::invalid << false << "" << 0.0 << "";
        // --scene as the last argument has no value, which makes the line invalid.
        QTest::newRow("scene without value")
            << QStringList{"record", "--scene"} << Mode::invalid << false << "" << 0.0 << "";
        // Seconds must be a finite number above zero: 0, -3, "ten" and "inf" each make the line
        // invalid.
        QTest::newRow("zero seconds") << QStringList{"record", "--scene", "s", "--seconds", "0"}
                                      << Mode::invalid << false << "" << 0.0 << "";
        QTest::newRow("negative seconds")
            << QStringList{"record", "--scene", "s", "--seconds", "-3"} << Mode::invalid << false
            << "" << 0.0 << "";
        QTest::newRow("seconds not a number")
            << QStringList{"record", "--scene", "s", "--seconds", "ten"} << Mode::invalid << false
            << "" << 0.0 << "";
        QTest::newRow("infinite seconds")
            << QStringList{"record", "--scene", "s", "--seconds", "inf"} << Mode::invalid << false
            << "" << 0.0 << "";
        // The window opens a scene file, as a file manager passes it.
        QTest::newRow("window with a scene")
            << QStringList{"/home/ana/My Studio Scene.json"} << Mode::window << false
            << "/home/ana/My Studio Scene.json" << 0.0 << "";
        // A positional argument without a command word is the window's scene.
        QTest::newRow("window, test sources and a scene")
            << QStringList{"--test-sources", "s.json"} << Mode::window << true << "s.json" << 0.0
            << "";
        // The option may also follow the scene name.
        QTest::newRow("window, scene before the option")
            << QStringList{"s.json", "--test-sources"} << Mode::window << true << "s.json" << 0.0
            << "";
        // A word that is no command name, such as "play", is taken as a scene file name.
        QTest::newRow("any other word is a file name")
            << QStringList{"play"} << Mode::window << false << "play" << 0.0 << "";
        // After "--" no argument is an option, so "-v.json", and even "--help" in the next row,
        // become the scene.
        QTest::newRow("a file name that starts with a dash, after --")
            << QStringList{"--test-sources", "--", "-v.json"} << Mode::window << true << "-v.json"
            << 0.0 << "";
        QTest::newRow("-- then an option's name is a file name")
            << QStringList{"--", "--help"} << Mode::window << false << "--help" << 0.0 << "";
        // The window takes at most one scene, and an empty argument is not a scene name.
        QTest::newRow("two scenes")
            << QStringList{"a.json", "b.json"} << Mode::invalid << false << "" << 0.0 << "";
        QTest::newRow("empty scene name")
            << QStringList{""} << Mode::invalid << false << "" << 0.0 << "";
        // record and sources accept no positional file name.
        QTest::newRow("record takes no file name")
            << QStringList{"record", "--scene", "a.json", "b.json"} << Mode::invalid << false << ""
            << 0.0 << "";
        QTest::newRow("sources takes no file name")
            << QStringList{"sources", "a.json"} << Mode::invalid << false << "" << 0.0 << "";
        // An unknown option makes the line invalid instead of being ignored.
        QTest::newRow("unknown option")
            << QStringList{"--fast"} << Mode::invalid << false << "" << 0.0 << "";
        // --scene belongs to record only.
        QTest::newRow("record option without record")
            << QStringList{"--scene", "s.json"} << Mode::invalid << false << "" << 0.0 << "";
        // recover without a folder leaves destination unset; with a folder given, that folder
        // becomes the destination.
        QTest::newRow("recover the default folder")
            << QStringList{"recover"} << Mode::recover << false << "" << 0.0 << "";
        QTest::newRow("recover a folder")
            << QStringList{"recover", "/media/disk/Takes"} << Mode::recover << false << "" << 0.0
            << "/media/disk/Takes";
        // recover takes at most one folder and no --scene.
        QTest::newRow("recover two folders")
            << QStringList{"recover", "a", "b"} << Mode::invalid << false << "" << 0.0 << "";
        QTest::newRow("recover takes no scene") << QStringList{"recover", "--scene", "s.json"}
                                                << Mode::invalid << false << "" << 0.0 << "";
    }

    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(Mode, mode);
        QFETCH(bool, testSources);
        QFETCH(QString, scene);
        QFETCH(double, seconds);
        QFETCH(QString, destination);

        const CommandLine line = parseCommandLine(args);
        QCOMPARE(line.mode, mode);
        // For an invalid line the only requirement is a non-empty error message; the other fields
        // are not compared.
        if (mode == Mode::invalid) {
            QVERIFY(!line.error.isEmpty());
            return;
        }
        QCOMPARE(line.testSources, testSources);
        QCOMPARE(line.scenePath, scene);
        // value_or makes an unset optional compare as 0.0 or an empty string, which the rows use
        // to mean none.
        QCOMPARE(line.seconds.value_or(0.0), seconds);
        QCOMPARE(line.destination.value_or(QString()), destination);
    }

    // Rows for --test-sources with a kind attached and for --test-camera listings.
    void testCameras_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("testSources");
        QTest::addColumn<bool>("mjpeg");
        QTest::addColumn<QStringList>("listings");

        // "=mjpeg" turns on both the test sources and their MJPEG kind.
        QTest::newRow("MJPEG test sources")
            << QStringList{"--test-sources=mjpeg"} << true << true << true << QStringList{};
        // Any other kind is rejected rather than treated as plain test sources.
        QTest::newRow("other test source kind")
            << QStringList{"--test-sources=h264"} << false << false << false << QStringList{};
        // --test-camera does not turn on test sources; listings keep their order, and a name with
        // a space stays whole.
        QTest::newRow("described cameras, in order, without test sources")
            << QStringList{"sources", "--test-camera", "a.txt", "--test-camera=b c.txt"} << true
            << false << false << QStringList{"a.txt", "b c.txt"};
        QTest::newRow("a described camera when recording")
            << QStringList{"record", "--scene", "s.json", "--test-camera", "cam.txt"} << true
            << false << false << QStringList{"cam.txt"};
        QTest::newRow("in the window, beside a scene")
            << QStringList{"--test-camera", "cam.txt", "s.json"} << true << false << false
            << QStringList{"cam.txt"};
        // --test-camera needs a file name, given in the next argument or after "=", and an empty
        // one is rejected.
        QTest::newRow("needs a file")
            << QStringList{"sources", "--test-camera"} << false << false << false << QStringList{};
        QTest::newRow("empty file name")
            << QStringList{"--test-camera="} << false << false << false << QStringList{};
    }

    void testCameras()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        QFETCH(bool, testSources);
        QFETCH(bool, mjpeg);
        QFETCH(QStringList, listings);
        const CommandLine line = parseCommandLine(args);
        // Only validity is compared here, not the exact mode.
        QCOMPARE(line.mode != Mode::invalid, valid);
        if (!valid) {
            QVERIFY(!line.error.isEmpty());
            return;
        }
        QCOMPARE(line.testSources, testSources);
        QCOMPARE(line.mjpegTestSources, mjpeg);
        QCOMPARE(line.testCameraListings, listings);
    }

    // Each listing read into a camera of its own; a listing given twice is
    // two cameras; one that cannot be read stops the start, named.
    void testSourceOptionsReadTheListings()
    {
        // A string-literal macro joined to "/" by literal concatenation, so the listing paths
        // below are built from it.
        const QString dir = QStringLiteral(ORVENDEL_CAMERA_LISTINGS "/");
        CommandLine line = parseCommandLine({"sources", "--test-sources=mjpeg", "--test-camera",
                                             dir + "kodak-pixpro-4k.v4l2.txt", "--test-camera",
                                             dir + "kodak-pixpro-4k.v4l2.txt"});
        // The Result tests true on success.
        Result<TestSourceOptions> options = testSourceOptions(line);
        QVERIFY(options);
        QVERIFY(options.value().cameraFormat == TestCameraFormat::mjpeg);
        // The same listing given twice yields two cameras.
        QCOMPARE(options.value().describedCameras.size(), 2);
        QCOMPARE(options.value().describedCameras.at(0)->uniqueID(),
                 QStringLiteral("test:listing-kodak-pixpro-4k"));
        // The second camera from that listing gets "-2" appended to its ID so the IDs stay
        // distinct, while its name stays the same.
        QCOMPARE(options.value().describedCameras.at(1)->uniqueID(),
                 QStringLiteral("test:listing-kodak-pixpro-4k-2"));
        QCOMPARE(options.value().describedCameras.at(1)->localizedName(),
                 QStringLiteral("Kodak PIXPRO 4K"));

        // Adding a listing that cannot be read fails the whole call, and the failure message names
        // the file.
        line.testCameraListings.append(dir + "missing.txt");
        options = testSourceOptions(line);
        QVERIFY(!options);
        QVERIFY(options.failure().message.contains(QLatin1String("missing.txt")));
    }

    // control parses its own words: options of the others mean nothing there.
    void controlKeepsItsWords()
    {
        // After "control" the remaining words are kept as they are, including option names that
        // would otherwise set flags or need values.
        const CommandLine line = parseCommandLine({"control", "load", "--test-sources", "--scene"});
        QCOMPARE(line.mode, Mode::control);
        QCOMPARE(line.controlArguments, (QStringList{"load", "--test-sources", "--scene"}));
        QVERIFY(!line.testSources);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
