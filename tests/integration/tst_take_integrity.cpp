// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Takes recorded by the command line as a user runs them, judged by what
// they leave behind: the output ends with the take's final message and its
// folder; the files hold little beyond their pictures and sound; a disk that
// fills during a take ends it with every file finished; a take refused for
// free space says so on stderr.
#include "support/scene_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString orvendel()
{
    // The build's binary folder macro is joined to the literal at compile time.
    return QStringLiteral(ORVENDEL_BINARY_DIR "/orvendel");
}

QJsonObject perspective(const QString &name, const QString &source, const QString &audio)
{
    return scenePerspective(name, source, audio);
}

// Five perspectives, of which only the first two are filled: Host with the tone and Wide silent.
// The take goes into folder unless --destination overrides it. An empty path comes back when the
// scene file cannot be written.
QString writeScene(const QString &folder)
{
    QJsonArray perspectives{perspective("Host", "test:camera-1", "test:tone"),
                            perspective("Wide", "test:camera-2", ""), perspective("", "", ""),
                            perspective("", "", ""), perspective("", "", "")};
    QJsonObject scene{{"format", "Tarnwick.Scene"},
                      {"version", 2},
                      {"quality", "720p"},
                      {"destinationPath", folder},
                      {"perspectives", perspectives}};
    const QString path = folder + "/Two Cameras.json";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(scene).toJson());
    return path;
}

// Unlike a strict runner, this ignores the timeout result and the exit code and returns whatever
// stdout holds, so a failed probe yields empty or partial text.
QString runProgram(const QString &program, const QStringList &args, QString *errors = nullptr)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(120'000);
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Gives ffmpeg's error-level stderr from decoding the whole movie; empty means nothing was
// reported.
QString decodeErrors(const QString &movie)
{
    QString errors;
    runProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-f", "null", "-"}, &errors);
    return errors;
}

// The file's size beyond its packets: its index and any room kept for it.
qint64 overhead(const QString &movie)
{
    // Lines that are not numbers count as zero. For example, a 5,000,000-byte file whose packets
    // sum to 4,900,000 has an overhead of 100,000.
    qint64 payload = 0;
    const QStringList sizes =
        runProgram(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", movie})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &size : sizes)
        payload += size.trimmed().toLongLong();
    return QFileInfo(movie).size() - payload;
}

// One codec tag per stream, such as "tmcd" for a timecode track.
QStringList streamKinds(const QString &movie)
{
    return runProgram(
               QStringLiteral("ffprobe"),
               {"-v", "error", "-show_entries", "stream=codec_tag_string", "-of", "csv=p=0", movie})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The last non-empty log line without its 21-character timestamp and space; empty when the log is
// missing or holds no lines.
QString lastLogLine(const QString &folder)
{
    QFile log(QDir(folder).filePath(QStringLiteral("RecordingLog.txt")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QStringList all = lines(QString::fromUtf8(log.readAll()));
    return all.isEmpty() ? QString() : all.constLast().mid(21); // after the timestamp
}

// A tmpfs of the given size mounted on a folder for one test; skips the test
// where mounting is not permitted.
class ScratchDisk
{
public:
    explicit ScratchDisk(const QString &folder, const QByteArray &size) : m_folder(folder)
    {
        const QByteArray options = "size=" + size;
        // Mounting needs privilege; on failure m_mounted stays false and the test skips.
        m_mounted = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                            options.constData()) == 0;
    }
    ~ScratchDisk()
    {
        // MNT_DETACH detaches at once even while files are still open. The disk is declared after
        // its QTemporaryDir, so it is unmounted before that folder is removed.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

} // namespace

class TestTakeIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void cleanTakeEndsWithItsMessageAndFolder()
    {
        QTemporaryDir dir;
        const QString scene = writeScene(dir.path());
        QProcess process;
        // Three seconds of the two-camera scene from writeScene, into the temporary folder.
        process.start(orvendel(), {"record", "--test-sources", "--scene", scene, "--seconds", "3"});
        QVERIFY(process.waitForFinished(120'000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(process.exitCode() == 0, qPrintable(out + err));

        const QStringList said = lines(out);
        // At least the final message and the folder line.
        QVERIFY(said.size() >= 2);
        QVERIFY2(said.constLast().startsWith(QStringLiteral("Take folder: ")), qPrintable(out));
        QCOMPARE(said.at(said.size() - 2),
                 QStringLiteral("All perspective files saved. You can record another take."));
        QCOMPARE(said.count(QStringLiteral("Starting all sources…")), 1);
        // mid(13) drops "Take folder: " (13 characters); the folder line must appear only once.
        QCOMPARE(said.count(QStringLiteral("Take folder: ") + said.constLast().mid(13)), 1);
        // Lines are printed only on a change of state, so no two neighbours are equal.
        for (int i = 1; i < said.size(); ++i)
            QVERIFY2(said.at(i) != said.at(i - 1), qPrintable(out)); // a line only on a change

        const QString folder = said.constLast().mid(13);
        QCOMPARE(lastLogLine(folder), QStringLiteral("All perspective files saved."));
        for (const QString &name : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
            const QString movie = QDir(folder).filePath(name);
            const QString errors = decodeErrors(movie);
            QVERIFY2(errors.isEmpty(), qPrintable(name + ": " + errors));
            // Each movie carries a timecode track, listed by its tag "tmcd".
            QVERIFY2(streamKinds(movie).contains(QStringLiteral("tmcd")),
                     qPrintable(name + ": " + streamKinds(movie).join(' ')));
            // No room kept for hours of index in a three-second file.
            const qint64 extra = overhead(movie);
            qInfo().noquote() << name << QFileInfo(movie).size() << "bytes," << extra
                              << "beyond its packets";
            // A three-second take must not keep more than 1,000,000 bytes beyond its packets.
            QVERIFY2(extra <= 1'000'000, qPrintable(name + ": " + QString::number(extra)));
        }
    }

    void takeRefusedForSpaceSaysWhyOnStderr()
    {
        QTemporaryDir dir;
        const QString scene = writeScene(dir.path());
        const QString small = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(small));
        // 300m is far below the 1 GB a take needs, so the program must refuse it with exit code 2.
        ScratchDisk disk(small, "300m");
        if (!disk.mounted())
            QSKIP("Mounting a tmpfs is not permitted here.");
        QProcess process;
        // --destination sends the take to the small disk instead of the scene's folder.
        process.start(orvendel(), {"record", "--test-sources", "--scene", scene, "--seconds", "2",
                                   "--destination", small});
        QVERIFY(process.waitForFinished(120'000));
        const QString err = QString::fromUtf8(process.readAllStandardError()).trimmed();
        QCOMPARE(process.exitCode(), 2);
        // Its last line (a busy machine may be warned about first).
        QCOMPARE(err.section(QLatin1Char('\n'), -1),
                 QStringLiteral("Less than 1 GB free. Choose another destination or free disk "
                                "space."));
    }

    void fillingDiskEndsTheTakeWithEveryFileFinished()
    {
        QTemporaryDir dir;
        const QString scene = writeScene(dir.path());
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        // Big enough for a take to start (1 GB free); filled once it records.
        ScratchDisk scratch(disk, "1100m");
        if (!scratch.mounted())
            QSKIP("Mounting a tmpfs is not permitted here.");

        QProcess process;
        process.start(orvendel(),
                      {"record", "--test-sources", "--scene", scene, "--destination", disk});
        QVERIFY(process.waitForStarted());
        QString out;
        // The comma expression appends new stdout on every retry, then checks; up to 60 s for
        // recording to begin.
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput()),
                                  out.contains("Recording separate perspective files.")),
                                 60'000);

        // Leave a little more than the take's margin, then let it write.
        const qint64 leave = 262'000'000; // the take stops below 256 MB
        const qint64 fill = QStorageInfo(disk).bytesAvailable() - leave;
        // fill is positive only while more than leave bytes are still free.
        QVERIFY(fill > 0);
        const int fd = ::open(QFile::encodeName(disk + "/filler").constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // posix_fallocate reserves the blocks at once, so free space drops in one step. It returns
        // an error number rather than setting errno. The descriptor is closed before the check, so
        // a failing comparison does not leak it.
        const int allocated = ::posix_fallocate(fd, 0, fill);
        ::close(fd);
        QCOMPARE(allocated, 0);

        QVERIFY(process.waitForFinished(120'000));
        out += QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // Exit code 1: the take ended with a warning, not a refusal.
        QVERIFY2(process.exitCode() == 1, qPrintable(out + err));
        QVERIFY2(out.contains(QStringLiteral(
                     "The disk is almost full. The take was stopped to keep its files.")),
                 qPrintable(out));
        const QStringList said = lines(out);
        QVERIFY2(said.constLast().startsWith(QStringLiteral("Take folder: ")), qPrintable(out));
        const QString folder = said.constLast().mid(13);
        QFile log(QDir(folder).filePath(QStringLiteral("RecordingLog.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral(
                        "The disk is almost full. The take was stopped to keep its files.")));
        // Both movies still decode without errors, although the disk stopped the take.
        for (const QString &name : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
            const QString errors = decodeErrors(QDir(folder).filePath(name));
            QVERIFY2(errors.isEmpty(), qPrintable(name + ": " + errors));
        }
        // The take stopped before the disk reached zero bytes free.
        QVERIFY(QStorageInfo(disk).bytesAvailable() > 0);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTakeIntegrity)
#include "tst_take_integrity.moc"
