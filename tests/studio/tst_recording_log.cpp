// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/recording_log.h"
#include "studio/take_folder.h"
#include "studio/take_manifest.h"
#include "support/take_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace orvendel;
using namespace orvendel::test;

namespace {

// Passed as the fourth view's source; the manifest test expects it reported with sourceType
// "screen".
const QString screenID = QStringLiteral("screen:69733378");
const QString diagnosticText =
    QStringLiteral("Preview host attached; existing capture connection retained.");

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// instead of aborting the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Finds the first occurrence of each key written as "key": and sorts by that offset. For example,
// offsets quality 90, note 60, created 40, cameras 5 give cameras, created, note, quality. A key
// that is absent gets -1 and sorts first.
QStringList keysInFileOrder(const QByteArray &json, const QStringList &keys)
{
    QList<std::pair<qsizetype, QString>> positions;
    for (const auto &key : keys)
        positions.append({json.indexOf("\"" + key.toUtf8() + "\":"), key});
    // Pairs sort by offset first and then by key, so equal offsets, such as two missing keys,
    // still give a stable order.
    std::sort(positions.begin(), positions.end());
    QStringList ordered;
    for (const auto &p : positions)
        ordered << p.second;
    return ordered;
}

} // namespace

class TestRecordingLog : public QObject
{
    Q_OBJECT

private slots:
    void timestamp_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22), Qt::UTC)
                             << "2024-05-01T14:03:22Z";
        // 00:30:05 at UTC+2 on 1 January is two hours earlier in UTC, which crosses back into
        // 22:30:05 on 31 December of the previous year.
        QTest::newRow("offset is converted to UTC")
            << QDateTime(QDate(2024, 1, 1), QTime(0, 30, 5), QTimeZone(3600 * 2))
            << "2023-12-31T22:30:05Z";
        // Milliseconds are truncated, not rounded: 09:08:07.999 gives :07 where rounding would
        // give :08.
        QTest::newRow("milliseconds dropped")
            << QDateTime(QDate(2024, 5, 1), QTime(9, 8, 7, 999), Qt::UTC) << "2024-05-01T09:08:07Z";
    }

    void timestamp()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, text);
        QCOMPARE(takeTimestamp(moment), text);
    }

    void widthFractionText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.18") << 0.18 << "0.18";
        QTest::newRow("0.12") << 0.12 << "0.12";
        QTest::newRow("0.28") << 0.28 << "0.28";
        // Whole numbers keep one decimal, so the text always reads as a fraction rather than an
        // integer.
        QTest::newRow("1 keeps one decimal") << 1.0 << "1.0";
        QTest::newRow("0 keeps one decimal") << 0.0 << "0.0";
        QTest::newRow("2") << 2.0 << "2.0";
        QTest::newRow("0.5") << 0.5 << "0.5";
        // 0.1 + 0.2 is not exactly 0.3 as a double, so the shortest text that parses back to the
        // same value needs 17 significant digits.
        QTest::newRow("round trip of 0.1 + 0.2") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("one third") << 1.0 / 3.0 << "0.3333333333333333";
    }

    void widthFractionText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(shortestDecimalText(value), text);
        // Parsing the text must give back the exact double, so the text is the shortest form that
        // round-trips, not a rounded display.
        QCOMPARE(text.toDouble(), value);
    }

    void header_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("with version") << "2.4.1"
                                      << "Orvendel 2.4.1 recording log";
        // An empty version is written as "unknown" in the header line.
        QTest::newRow("without version") << ""
                                         << "Orvendel unknown recording log";
    }

    void header()
    {
        QFETCH(QString, version);
        QFETCH(QString, firstLine);
        TakeRig rig;
        rig.version = version;
        rig.make();
        rig.listSources();
        rig.openWith({"cam0"});
        // Timestamps come from the rig's clock, which these tests expect to read 14:03:22 UTC
        // unless a test sets it.
        rig.countdownToStart();
        const QByteArray bytes = readAll(*rig.studio->recordingLogURL());
        // The log uses LF line endings only and ends with a newline after its last line.
        QVERIFY(!bytes.contains('\r'));
        QVERIFY(bytes.endsWith('\n'));
        const QStringList lines = rig.logLines();
        QCOMPARE(lines.at(0), firstLine);
        QCOMPARE(lines.at(1),
                 QStringLiteral("2024-05-01T14:03:22Z Take created. No app duration limit is set. "
                                "Stable preview grid enabled."));
        // View 0 has no name set, so it is called "Perspective 1" and its file takes the same
        // name.
        QCOMPARE(lines.at(2), QStringLiteral("2024-05-01T14:03:22Z Perspective 1: Camera A; "
                                             "resolution 720p; file Perspective 1.mov"));
        // After the countdown the log holds exactly the header, the take line and one line per
        // opened view.
        QCOMPARE(lines.size(), 3);
    }

    void linesAreUtf8WithUtcTimestamps()
    {
        TakeRig rig;
        // 16:03:22 at UTC+2 is 14:03:22 UTC, which is the stamp expected on the last line.
        rig.clock = QDateTime(QDate(2024, 5, 1), QTime(16, 3, 22), QTimeZone(3600 * 2));
        rig.make();
        rig.listSources();
        rig.studio->setViewName(0, QStringLiteral("Bühne · Ost"));
        rig.openWith({"cam0"});
        rig.countdownToStart();
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        const QStringList lines = rig.logLines();
        const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ "));
        // Index 0 is skipped because the header line carries no timestamp.
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY2(stamped.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(lines.last(), QStringLiteral("2024-05-01T14:03:22Z Bühne · Ost: Recording"));
        // On disk the non-ASCII view name appears as raw UTF-8 bytes, not as an escaped form.
        QVERIFY(readAll(*rig.studio->recordingLogURL())
                    .contains("B\xc3\xbchne \xc2\xb7 Ost: Recording\n"));
    }

    void nothingWithoutATake()
    {
        TakeRig rig;
        rig.studio->appendRecordingLog(QStringLiteral("hello"));
        // Without a take there is no log path, so appending writes nothing and the folder stays
        // empty.
        QVERIFY(QDir(rig.dir.path()).isEmpty());
    }

    void missingLogIsNeverCreated()
    {
        TakeRig rig;
        const QString path = rig.dir.filePath(QStringLiteral("RecordingLog.txt"));
        rig.peer().setRecordingLogURL(path);
        // A log path is set but no file exists there; appending must not create one.
        rig.studio->appendRecordingLog(QStringLiteral("hello"));
        QVERIFY(!QFileInfo::exists(path));
    }

    void eachLineIsWrittenAtOnce()
    {
        TakeRig rig;
        const QString path = rig.dir.filePath(QStringLiteral("RecordingLog.txt"));
        // writeWholeFile returns an error only on failure, so an empty result means the write
        // succeeded.
        QVERIFY(!writeWholeFile(path, "head\n"));
        rig.peer().setRecordingLogURL(path);
        rig.studio->appendRecordingLog(QStringLiteral("one"));
        // Each append adds one stamped line with its newline after the existing content and leaves
        // the earlier bytes untouched.
        QCOMPARE(readAll(path), QByteArray("head\n2024-05-01T14:03:22Z one\n"));
        rig.studio->appendRecordingLog(QStringLiteral("two"));
        QCOMPARE(readAll(path),
                 QByteArray("head\n2024-05-01T14:03:22Z one\n2024-05-01T14:03:22Z two\n"));
    }

    void logDeletedDuringTheTake()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        QVERIFY(QFile::remove(*rig.studio->recordingLogURL()));
        // After the log is removed, later events and the stop must still move the take forward
        // without recreating the file.
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        rig.studio->stop();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("stopping"));
        QVERIFY(!QFileInfo::exists(*rig.studio->recordingLogURL()));
    }

    void diagnostics_data()
    {
        QTest::addColumn<bool>("takeFirst");
        QTest::addColumn<bool>("logged");
        // Before any take the log path is unset, so a diagnostic has nowhere to be written.
        QTest::newRow("before any take: nowhere to go") << false << false;
        QTest::newRow("after a take ended, previews still open") << true << true;
    }

    void diagnostics()
    {
        QFETCH(bool, takeFirst);
        QFETCH(bool, logged);
        TakeRig rig;
        rig.listSources();
        // The padded name is trimmed when it prefixes log lines, giving "Wide: ".
        rig.studio->setViewName(1, QStringLiteral("  Wide  "));
        rig.openWith({"cam0", "cam1"});
        if (takeFirst) {
            rig.countdownToStart();
            for (int view : {0, 1}) {
                rig.rec(view)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
            }
            rig.studio->stop();
            // Each view must report both capture end and a final saved event before the phase
            // returns to preview.
            for (int view : {0, 1}) {
                rig.rec(view)->fire(RecorderEvent::Kind::captureEnded,
                                    QStringLiteral("Capture ended: x"));
                rig.rec(view)->fire(RecorderEvent::Kind::saved, QStringLiteral("Saved: x.mov"),
                                    true);
            }
            QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        }
        rig.rec(1)->diagnose(diagnosticText);
        if (!logged) {
            QVERIFY(!rig.studio->recordingLogURL());
            QVERIFY(QDir(rig.dir.path()).isEmpty());
            return;
        }
        // The log path from the finished take is still set, so the diagnostic lands in that take's
        // log.
        QCOMPARE(rig.logTexts().last(), QStringLiteral("Wide: ") + diagnosticText);
    }

    void manifest()
    {
        TakeRig rig;
        rig.listSources(4, 2);
        rig.studio->setViewName(0, QStringLiteral("Wide"));
        rig.studio->setResolution(0, QStringLiteral("1080p"));
        rig.studio->setLogo(0, LogoOverlay(QImage(4, 4, QImage::Format_ARGB32),
                                           QStringLiteral("brand.png"), LogoPosition::bottomLeft,
                                           1.0, true));
        // Enabled without an image, and an image that is switched off: both "Off".
        rig.studio->setLogo(1, LogoOverlay(std::nullopt, QStringLiteral("ghost.png"),
                                           LogoPosition::center, 0.12, true));
        rig.studio->setLogo(3, LogoOverlay(QImage(4, 4, QImage::Format_ARGB32),
                                           QStringLiteral("off.png"), LogoPosition::topLeft, 0.28,
                                           false));
        // View 2 has no source and is left out of the manifest, so the array has three entries and
        // the screen view is the third.
        rig.openWith({"cam0", "cam1", "", screenID}, {"mic1", "mic0", "", ""});
        // The microphone of view 1 is unplugged and refreshed away after the
        // previews opened.
        rig.peer().setMicrophones({fakeDevice(QStringLiteral("mic1"), QStringLiteral("Mic B"))});
        rig.countdownToStart();
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("starting"));

        const QByteArray bytes = readAll(rig.takeFile(QStringLiteral("Take.json")));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject root = doc.object();
        // Top-level keys are compared in QJsonObject's sorted order, so any extra or missing key
        // fails here.
        QCOMPARE(root.keys(), (QStringList{"cameras", "created", "note", "quality"}));
        QCOMPARE(root.value("created").toString(), QStringLiteral("2024-05-01T14:03:22Z"));
        QCOMPARE(
            root.value("note").toString(),
            QStringLiteral(
                "Independent camera clocks; starts are coordinated but not frame synchronized."));
        QCOMPARE(root.value("quality").toString(), QStringLiteral("Per view"));

        const QJsonArray cameras = root.value("cameras").toArray();
        QCOMPARE(cameras.size(), 3);
        const QStringList memberKeys{
            "file",       "logo",   "logoPosition", "logoWidthFraction", "microphone",
            "resolution", "source", "sourceType",   "viewName"};
        for (const auto &camera : cameras) {
            // Every camera entry carries the same nine keys, and every value is a string,
            // including the width fraction.
            QCOMPARE(camera.toObject().keys(), memberKeys);
            for (const auto &value : camera.toObject())
                QVERIFY(value.isString());
        }
        const auto member = [&](int i, const char *key) {
            return cameras.at(i).toObject().value(key).toString();
        };
        // A named view's file uses its name.
        QCOMPARE(member(0, "file"), QStringLiteral("Wide.mov"));
        QCOMPARE(member(0, "viewName"), QStringLiteral("Wide"));
        QCOMPARE(member(0, "source"), QStringLiteral("Camera A"));
        QCOMPARE(member(0, "sourceType"), QStringLiteral("camera"));
        QCOMPARE(member(0, "resolution"), QStringLiteral("1080p"));
        QCOMPARE(member(0, "microphone"), QStringLiteral("Mic B"));
        QCOMPARE(member(0, "logo"), QStringLiteral("brand.png"));
        QCOMPARE(member(0, "logoPosition"), QStringLiteral("Bottom left"));
        QCOMPARE(member(0, "logoWidthFraction"), QStringLiteral("1.0"));
        QCOMPARE(member(1, "microphone"), QStringLiteral("No audio"));
        // An enabled logo with no image counts as "Off", but its position and width are still
        // reported.
        QCOMPARE(member(1, "logo"), QStringLiteral("Off"));
        QCOMPARE(member(1, "logoPosition"), QStringLiteral("Center"));
        QCOMPARE(member(1, "logoWidthFraction"), QStringLiteral("0.12"));
        // An unnamed view is numbered by its view position: the fourth view gives "Perspective 4".
        QCOMPARE(member(2, "file"), QStringLiteral("Perspective 4.mov"));
        QCOMPARE(member(2, "source"), QStringLiteral("Screen 1: Built-in · Main"));
        QCOMPARE(member(2, "sourceType"), QStringLiteral("screen"));
        QCOMPARE(member(2, "microphone"), QStringLiteral("No audio"));
        // A logo with an image that is switched off is also "Off".
        QCOMPARE(member(2, "logo"), QStringLiteral("Off"));
        QCOMPARE(member(2, "logoPosition"), QStringLiteral("Top left"));
        QCOMPARE(member(2, "logoWidthFraction"), QStringLiteral("0.28"));

        // Written sorted, pretty-printed, with the fraction as text.
        QCOMPARE(keysInFileOrder(bytes, {"quality", "note", "created", "cameras"}),
                 (QStringList{"cameras", "created", "note", "quality"}));
        // The first '}' in the file closes the first camera object, since "cameras" is written
        // first and its entries hold no nested objects, so this checks the key order inside one
        // entry.
        QCOMPARE(keysInFileOrder(bytes.left(bytes.indexOf('}')), memberKeys), memberKeys);
        QVERIFY(bytes.contains("\"logoWidthFraction\": \"1.0\""));
        // A compact document would be a single line, so many newlines show that the output is
        // indented.
        QVERIFY(bytes.count('\n') > 30);
    }

    void manifestIsWrittenOnceAtTheStart()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({"cam0"});
        rig.countdownToStart();
        const QByteArray before = readAll(rig.takeFile(QStringLiteral("Take.json")));
        // Advancing the clock would change any rewritten "created" value, so identical bytes show
        // that the manifest was not written again.
        rig.clock = rig.clock.addSecs(30);
        rig.rec(0)->fire(RecorderEvent::Kind::recording, QStringLiteral("Recording"));
        rig.rec(0)->fire(RecorderEvent::Kind::captureEnded, QStringLiteral("Capture ended: x"));
        rig.rec(0)->fire(RecorderEvent::Kind::failed, QStringLiteral("Failed: y"), true);
        QCOMPARE(readAll(rig.takeFile(QStringLiteral("Take.json"))), before);
    }

    void writeWholeFileReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Take.json"));
        QVERIFY(!writeWholeFile(path, "a much longer first content\n"));
        // The shorter second write must truncate the file; otherwise the tail of the longer first
        // content would remain.
        QVERIFY(!writeWholeFile(path, "short\n"));
        QCOMPARE(readAll(path), QByteArray("short\n"));
    }

    void writeFailuresAreDescribed_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("parent is a file") << "file/Take.json";
        QTest::newRow("a folder is in the way") << "folder";
    }

    void writeFailuresAreDescribed()
    {
        QFETCH(QString, relative);
        QTemporaryDir dir;
        // A regular file named "file" makes "file/Take.json" impossible, because its parent is not
        // a folder.
        QVERIFY(!writeWholeFile(dir.filePath(QStringLiteral("file")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const auto error = writeWholeFile(dir.filePath(relative), "content");
        QVERIFY(error);
        // Both failures produce a message that begins by naming the file.
        QVERIFY2(error->startsWith(QStringLiteral("The file “")), qPrintable(*error));
    }

    void createFolder_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("ok");
        // Missing parent folders are created along the way.
        QTest::newRow("new, with parents") << "a/b/c" << true;
        QTest::newRow("existing is reused") << "existing" << true;
        QTest::newRow("a file is in the way") << "file" << false;
        QTest::newRow("under a file") << "file/sub" << false;
    }

    void createFolder()
    {
        QFETCH(QString, relative);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QVERIFY(!writeWholeFile(dir.filePath(QStringLiteral("file")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("existing")));
        const auto error = orvendel::createFolder(dir.filePath(relative));
        QCOMPARE(!error, ok);
        if (ok)
            QVERIFY(QFileInfo(dir.filePath(relative)).isDir());
        else
            QVERIFY(error->contains(QStringLiteral("Not a directory")) ||
                    error->contains(QStringLiteral("File exists")));
    }
};

// Runs the tests under a core application with no GUI, like the other test file.
QTEST_GUILESS_MAIN(TestRecordingLog)
#include "tst_recording_log.moc"
