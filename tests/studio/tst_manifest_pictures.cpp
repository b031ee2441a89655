// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// When a take ends, Take.json is written again, whole, with each file's
// picture counts added; everything else stays as the take start wrote it.
#include "support/take_rig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace orvendel;
using namespace orvendel::test;

namespace {

using Kind = RecorderEvent::Kind;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a take of two cameras and brings both files to their end; view
// 0's file has counts, view 1's has none (a recorder that does not count).
// Returns the manifest as the take start wrote it.
// beforeTheEnd runs, with that manifest, before the last file ends.
QByteArray takeWithCounts(TakeRig &rig,
                          const std::function<void(const QByteArray &)> &beforeTheEnd = {})
{
    rig.openWith({QStringLiteral("cam0"), QStringLiteral("cam1")},
                 {QStringLiteral("mic0"), QString()});
    rig.countdownToStart();
    const QByteArray first = readAll(rig.takeFile(QStringLiteral("Take.json")));
    for (int view : {0, 1})
        rig.rec(view)->fire(Kind::recording, QStringLiteral("Recording"));
    rig.studio->stop();
    for (int view : {0, 1})
        rig.rec(view)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
    rig.rec(1)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 2.mov"), std::nullopt);
    if (beforeTheEnd)
        beforeTheEnd(first);
    rig.rec(0)->fireFinal(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"),
                          FileSummary{450, 449, 3, 1, 66, QStringLiteral("14:03:27:11")});
    return first;
}

// The document without its "pictures" members, as text.
QByteArray withoutPictures(QByteArray json)
{
    static const QRegularExpression pictures(QStringLiteral("\n *\"pictures\": \\{[^}]*\\},"));
    return QString::fromUtf8(json).remove(pictures).toUtf8();
}

} // namespace

class TestManifestPictures : public QObject
{
    Q_OBJECT

private slots:
    void countsAreAddedToTheFilesThatHaveThem()
    {
        TakeRig rig;
        rig.listSources();
        const QByteArray first = takeWithCounts(rig);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));

        const QByteArray now = readAll(rig.takeFile(QStringLiteral("Take.json")));
        QVERIFY(now != first);
        // Byte for byte the first manifest, plus the counts.
        QCOMPARE(withoutPictures(now), first);

        const QJsonArray cameras = QJsonDocument::fromJson(now).object().value("cameras").toArray();
        QCOMPARE(cameras.size(), 2);
        const QJsonObject pictures = cameras.at(0).toObject().value("pictures").toObject();
        QCOMPARE(pictures.keys(), (QStringList{"dropped", "expected", "held", "longestGapMs",
                                               "repeated", "written"}));
        const QList<qint64> counts{1, 450, 0, 66, 3, 449};
        for (int i = 0; i < counts.size(); ++i) {
            const QJsonValue value = pictures.value(pictures.keys().at(i));
            QVERIFY(value.isDouble());
            QCOMPARE(value.toInteger(), counts.at(i));
        }
        QVERIFY(!cameras.at(1).toObject().contains("pictures"));
        QCOMPARE(cameras.at(0).toObject().size(), 10);
        // Keys still sorted in the text: "pictures" between "microphone"
        // and "resolution", numbers written as whole numbers.
        const QString text = QString::fromUtf8(now);
        QVERIFY(text.indexOf("\"microphone\"") < text.indexOf("\"pictures\""));
        QVERIFY(text.indexOf("\"pictures\"") < text.indexOf("\"resolution\""));
        QVERIFY2(text.contains(QRegularExpression("\"expected\": 450\\s*,")), qPrintable(text));
        // Written through a temporary file renamed into place: none is left.
        QCOMPARE(QDir(*rig.studio->lastTake()).entryList(QDir::Files),
                 (QStringList{"RecordingLog.txt", "Take.json"}));
        QCOMPARE(rig.logTexts().constLast(), QStringLiteral("All perspective files saved."));
    }

    // A take whose recorders gave no counts keeps the manifest untouched.
    void withoutCountsNothingIsWritten()
    {
        TakeRig rig;
        rig.listSources();
        rig.openWith({QStringLiteral("cam0")});
        rig.countdownToStart();
        const QString path = rig.takeFile(QStringLiteral("Take.json"));
        const QByteArray first = readAll(path);
        QFile::remove(path); // a rewrite would make it again
        rig.rec(0)->fire(Kind::recording, QStringLiteral("Recording"));
        rig.studio->stop();
        rig.rec(0)->fire(Kind::captureEnded, QStringLiteral("Capture ended: fine"));
        rig.rec(0)->fire(Kind::saved, QStringLiteral("Saved: Perspective 1.mov"), true);
        QCOMPARE(rig.studio->phaseName(), QStringLiteral("preview"));
        QVERIFY(!first.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // The new manifest cannot be written (here: files may not grow past
    // the first manifest's size): the first one stays whole, the log says
    // why, and the take ends as it would have.
    void aFailedRewriteKeepsTheFirst()
    {
        TakeRig rig;
        rig.listSources();
        // The manifest names the microphone and the log does not: a long
        // name makes the manifest the largest file of the take by far.
        peerMicrophoneWithLongName(rig);
        rlimit before{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const QByteArray first = takeWithCounts(rig, [&before](const QByteArray &manifest) {
            rlimit limited = before;
            limited.rlim_cur = rlim_t(manifest.size() + 16);
            QVERIFY(manifest.size() > 4000);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        });
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(readAll(rig.takeFile(QStringLiteral("Take.json"))), first);
        QCOMPARE(QDir(*rig.studio->lastTake()).entryList(QDir::Files),
                 (QStringList{"RecordingLog.txt", "Take.json"}));
        const QStringList log = rig.logTexts();
        QVERIFY2(log.at(log.size() - 2)
                     .startsWith(
                         "Picture counts not added to Take.json: The file “Take.json” couldn’t be "
                         "saved: "),
                 qPrintable(log.join('\n')));
        QCOMPARE(log.constLast(), QStringLiteral("All perspective files saved."));
        QCOMPARE(rig.studio->message(),
                 QStringLiteral("All perspective files saved. You can record another take."));
    }

private:
    static void peerMicrophoneWithLongName(TakeRig &rig)
    {
        rig.peer().setMicrophones({fakeDevice(QStringLiteral("mic0"), QString(4000, QChar('M')))});
    }
};

QTEST_GUILESS_MAIN(TestManifestPictures)
#include "tst_manifest_pictures.moc"
