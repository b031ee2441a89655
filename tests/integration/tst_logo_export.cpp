// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "logo/logo_renderer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace orvendel;

namespace {

constexpr int exportTimeoutMs = 120'000;
const QColor background(0x20, 0x40, 0x60);

// Runs the program and waits up to 120 s for it. Success needs the process to finish, exit
// normally and return code 0, and on failure its stderr is logged. Stdout is returned whether or
// not it succeeded, so a parsing caller gets whatever was written, often nothing; pass ok to learn
// the outcome.
QByteArray run(const QString &program, const QStringList &args, bool *ok = nullptr)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished also returns false when the program never started, so a missing tool counts
    // as a failure too.
    const bool finished = process.waitForFinished(120'000);
    const bool success =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!success)
        qWarning() << program << args << "failed:" << process.readAllStandardError();
    if (ok)
        *ok = success;
    return process.readAllStandardOutput();
}

// Always adds errors-only logging and -y, so an existing output path is overwritten. Only success
// is returned, and ffmpeg's own output is dropped.
bool ffmpeg(const QStringList &args)
{
    bool ok = false;
    run(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args, &ok);
    return ok;
}

// A 2 s H.264 + AAC movie written by GStreamer's muxer as the recorders
// write them (an index reserved up front, a timecode track): a flat colour
// with a yellow top-left quarter, so both the logo and the picture's
// orientation can be seen.
bool makeRecording(const QString &path)
{
    // gst-launch-1.0 joins its arguments into one description again.
    const QString description =
        QStringLiteral(
            "-q -e compositor name=c ! video/x-raw,width=640,height=360 ! videoconvert ! "
            "video/x-raw,format=I420 ! timecodestamper ! x264enc speed-preset=ultrafast "
            "key-int-max=25 ! h264parse ! qtmux name=m reserved-max-duration=60000000000 "
            "reserved-moov-update-period=1000000000 ! filesink location=%1 "
            "videotestsrc num-buffers=50 pattern=solid-color foreground-color=0xff204060 ! "
            "video/x-raw,width=640,height=360,framerate=25/1 ! c. "
            "videotestsrc num-buffers=50 pattern=solid-color foreground-color=0xffffff00 ! "
            "video/x-raw,width=320,height=180,framerate=25/1 ! c. "
            "audiotestsrc wave=sine freq=440 num-buffers=94 samplesperbuffer=1024 ! "
            "audio/x-raw,rate=48000,channels=2 ! avenc_aac ! aacparse ! m.")
            .arg(path);
    bool ok = false;
    // The description is split at every single space and each piece becomes one argument, so every
    // token must be free of spaces, the output path included.
    run(QStringLiteral("gst-launch-1.0"), description.split(QLatin1Char(' ')), &ok);
    return ok;
}

// Hashes the whole file with SHA-256 and returns lowercase hex. A file that cannot be opened gives
// an empty array, so two unreadable paths compare equal.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The payloads of the audio packets, in order.
QStringList audioPackets(const QString &path)
{
    // ffprobe lists one MD5 data_hash per audio packet, in file order. If ffprobe fails or prints
    // no JSON, the array is empty and so is the returned list.
    const QByteArray json =
        run(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "a", "-show_entries", "packet=data_hash",
             "-show_data_hash", "MD5", "-of", "json", path});
    QStringList hashes;
    const QJsonArray packets = QJsonDocument::fromJson(json).object().value("packets").toArray();
    for (const QJsonValue &packet : packets)
        hashes << packet.toObject().value("data_hash").toString();
    return hashes;
}

// Reads the first video stream as "width,height". These are the stored dimensions, not the
// display-rotated ones, which the portrait test relies on. Any output that is not exactly two
// comma-separated fields gives an invalid QSize.
QSize videoSize(const QString &path)
{
    const QByteArray out =
        run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0", path});
    const QList<QByteArray> parts = out.trimmed().split(',');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// One decoded picture at time seconds, as ffmpeg shows it (display rotation
// applied unless raw).
QImage frameAt(const QString &path, double seconds, const QString &png, bool raw = false)
{
    QStringList args{"-v", "error", "-y"};
    // -noautorotate makes ffmpeg hand over the stored picture and ignore any display rotation in
    // the metadata.
    if (raw)
        args << "-noautorotate";
    // With -ss before -i, ffmpeg seeks the input and writes the first picture decoded at or after
    // that time. Because of -y, callers can reuse one png path for every sample.
    args << "-ss" << QString::number(seconds) << "-i" << path << "-frames:v"
         << "1" << png;
    bool ok = false;
    run(QStringLiteral("ffmpeg"), args, &ok);
    // A failed run gives a null image, which callers detect through isNull or a size comparison.
    return ok ? QImage(png) : QImage();
}

// Compares each channel separately and ignores alpha. The default of 24 leaves room for lossy
// coding and the YUV round trip; for example (210, 35, 10) against (230, 20, 20) differs by 20, 15
// and 10, so it counts as near.
bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(QColor c)
{
    // Used only to build readable messages when a check fails.
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A logo whose left half is opaque red and whose right half is transparent.
QImage halfLogo()
{
    // The image is non-premultiplied and 200×100. Columns 0–99 become opaque red and columns
    // 100–199 stay fully transparent. The tests sample at one and three quarters of the placed
    // width, which lands in the middle of each half.
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgba(230, 20, 20, 255));
    return image;
}

QStringList leftovers(const QString &folder)
{
    // Returns the files in the folder whose names start with ".overlay-". QDir::Hidden is needed
    // because entryList skips dot-files otherwise. An export, whether it succeeds or fails, is
    // expected to leave none behind.
    return QDir(folder).entryList({QStringLiteral(".overlay-*")}, QDir::Files | QDir::Hidden);
}

// Collects what start's two callbacks saw. calls counts completion reports, and failure keeps the
// last one's value, where nullopt means success. The two thread flags start true and are ANDed
// with every call's thread check, so one call off the main thread turns them false for good.
// progress keeps every fraction in arrival order.
struct Outcome
{
    int calls = 0;
    std::optional<QString> failure;
    bool onMainThread = true;
    QList<double> progress;
    bool progressOnMainThread = true;
};

// Starts an export and records what comes back.
void start(const QString &path, const LogoOverlay &overlay, Outcome &outcome)
{
    // Both callbacks hold outcome by reference, so outcome must outlive the export. Each test
    // keeps it on its stack and waits until calls is nonzero before checking it.
    LogoRenderer::apply(
        path, overlay,
        [&outcome](std::optional<QString> failure) {
            ++outcome.calls;
            outcome.failure = failure;
            outcome.onMainThread =
                outcome.onMainThread && QThread::currentThread() == qApp->thread();
        },
        [&outcome](double fraction) {
            outcome.progress.append(fraction);
            outcome.progressOnMainThread =
                outcome.progressOnMainThread && QThread::currentThread() == qApp->thread();
        });
}

// Makes a folder impossible to change, even for root.
class LockedFolder
{
public:
    // Under an effective uid of 0 the permission bits would not stop writes, so the immutable
    // attribute is set with chattr instead. Otherwise only the owner's write bit is removed.
    // m_locked records whether that step worked, and tests check locked() before relying on it.
    explicit LockedFolder(const QString &path) : m_path(path)
    {
        bool ok = false;
        if (::geteuid() == 0)
            run(QStringLiteral("chattr"), {"+i", m_path}, &ok);
        else
            ok = QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        m_locked = ok;
    }
    // Undoes the lock: it clears the immutable attribute, or gives the owner read, write and
    // execute back, so the temporary folder can be removed afterwards.
    ~LockedFolder()
    {
        if (::geteuid() == 0)
            run(QStringLiteral("chattr"), {"-i", m_path});
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool locked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
};

} // namespace

// Runs LogoRenderer::apply on real movie files and checks the results with ffmpeg and ffprobe.
// Each test works in its own QTemporaryDir, and most start from a copy of the fixture made once in
// initTestCase.
class TestLogoExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_fixtures;
    // Tests copy this file instead of exporting it directly. An export replaces the file at its
    // path and moves the untouched recording into Originals, which would change the shared
    // fixture.
    QString m_landscape;

private slots:
    // QtTest runs this before any test, so if the fixture cannot be built, every test is skipped.
    void initTestCase()
    {
        QVERIFY(m_fixtures.isValid());
        m_landscape = m_fixtures.filePath(QStringLiteral("landscape.mov"));
        QVERIFY(makeRecording(m_landscape));
    }

    void logoIsBurnedIn_data()
    {
        // The position goes through QTest as an int and is turned back into the enum with
        // LogoPosition(position).
        QTest::addColumn<int>("position");
        QTest::newRow("top right") << int(LogoPosition::topRight);
        QTest::newRow("bottom left") << int(LogoPosition::bottomLeft);
    }
    void logoIsBurnedIn()
    {
        QFETCH(int, position);
        QTemporaryDir take;
        const QString path = take.filePath(QStringLiteral("Camera 1.mov"));
        QVERIFY(QFile::copy(m_landscape, path));
        const QByteArray originalHash = fileHash(path);
        const QStringList originalAudio = audioPackets(path);
        // Worked number: 2 s × 48000 samples ÷ 1024 per packet = 93.75, so the encoder yields
        // about 94 packets.
        QVERIFY(originalAudio.size() > 90); // 2 s of 1024-sample packets at 48 kHz
        const LogoOverlay overlay(halfLogo(), QStringLiteral("half.png"), LogoPosition(position),
                                  LogoOverlay::largeWidth, true);

        Outcome outcome;
        start(path, overlay, outcome);
        // QTRY keeps spinning the event loop while it polls, which is what lets the callbacks
        // reach the main thread. The extra 50 ms gives a second, unwanted report time to arrive
        // before calls is checked to be exactly 1.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.calls > 0, exportTimeoutMs);
        QTest::qWait(50);
        QCOMPARE(outcome.calls, 1);
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));
        QVERIFY(outcome.onMainThread);

        // The untouched recording is in Originals; the logo version has its name.
        const QString original = take.filePath(QStringLiteral("Originals/Camera 1.mov"));
        // The moved original must match the hash taken before the export, byte for byte.
        QCOMPARE(fileHash(original), originalHash);
        QVERIFY(fileHash(path) != originalHash);
        QVERIFY(leftovers(take.path()).isEmpty());
        QCOMPARE(videoSize(path), QSize(640, 360));
        // The audio packets' MD5s must match one for one, so the sound was carried over without a
        // new encode.
        QCOMPARE(audioPackets(path), originalAudio);

        // Progress went forwards on the main thread and reached the end.
        QVERIFY(!outcome.progress.isEmpty());
        QVERIFY(outcome.progressOnMainThread);
        // is_sorted accepts equal neighbours, so a repeated fraction passes, but any step
        // backwards fails.
        QVERIFY(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
        QCOMPARE(outcome.progress.last(), 1.0);

        // The logo's rectangle counted from the top of the picture.
        const QRectF rect = overlay.frame(QRectF(0, 0, 640, 360), /*topDown*/ true);
        // For a rectangle at x 400 that is 200 wide, opaque is x 450, inside the red half, and
        // clear is x 550, inside the transparent half, both on the rectangle's middle row.
        const QPoint opaque = QPointF(rect.x() + rect.width() / 4, rect.center().y()).toPoint();
        const QPoint clear = QPointF(rect.x() + rect.width() * 3 / 4, rect.center().y()).toPoint();
        // A point on the flat background, away from the logo and the yellow quarter.
        const QPoint outside =
            position == int(LogoPosition::topRight) ? QPoint(600, 320) : QPoint(600, 40);
        // Samples are taken at the start, the middle and just before the 2 s end, so the logo must
        // be on pictures throughout the movie.
        for (double t : {0.0, 1.0, 1.9}) {
            const QImage frame = frameAt(path, t, take.filePath(QStringLiteral("frame.png")));
            QVERIFY(!frame.isNull());
            const QColor logo = frame.pixelColor(opaque);
            const QColor through = frame.pixelColor(clear);
            const QColor plain = frame.pixelColor(outside);
            QVERIFY2(near(logo, QColor(230, 20, 20)),
                     qPrintable(QStringLiteral("logo at %1 s: %2").arg(t).arg(describe(logo))));
            QVERIFY2(
                near(through, background),
                qPrintable(
                    QStringLiteral("transparent part at %1 s: %2").arg(t).arg(describe(through))));
            QVERIFY2(near(plain, background),
                     qPrintable(QStringLiteral("outside at %1 s: %2").arg(t).arg(describe(plain))));
        }
    }

    // Outside the logo a moving picture stays as it was: nothing is drawn into
    // pictures the decoder still predicts from, and the quality holds.
    void movingPictureOutsideTheLogoIsKept()
    {
        QTemporaryDir take;
        const QString path = take.filePath(QStringLiteral("Moving.mov"));
        // The moving pattern, encoded with -bf 3 B-frames, gives pictures that are decoded out of
        // order and predicted from others.
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "2", "-c:v",
                        "libx264", "-preset", "medium", "-bf", "3", "-pix_fmt", "yuv420p", path}));
        // before[index] pairs each picture with the one taken after the export at the same time.
        QVector<QImage> before;
        for (double t : {0.5, 1.2, 1.9})
            before << frameAt(path, t, take.filePath(QStringLiteral("before.png")));
        const LogoOverlay overlay(halfLogo(), QStringLiteral("half.png"), LogoPosition::center,
                                  LogoOverlay::largeWidth, true);

        Outcome outcome;
        start(path, overlay, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.calls > 0, exportTimeoutMs);
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));

        const QRect logo =
            overlay.frame(QRectF(0, 0, 640, 360), true).toAlignedRect().adjusted(-4, -4, 4, 4);
        int index = 0;
        for (double t : {0.5, 1.2, 1.9}) {
            const QImage after = frameAt(path, t, take.filePath(QStringLiteral("after.png")));
            QCOMPARE(after.size(), before[index].size());
            double total = 0;
            int count = 0;
            // Only every second pixel in each direction is read, a quarter of the picture. count
            // grows by 3 per pixel because the three channel differences are summed, so mean is
            // the average per channel.
            for (int y = 0; y < after.height(); y += 2) {
                for (int x = 0; x < after.width(); x += 2) {
                    if (logo.contains(x, y))
                        continue;
                    const QColor a = after.pixelColor(x, y), b = before[index].pixelColor(x, y);
                    total += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                             std::abs(a.blue() - b.blue());
                    count += 3;
                }
            }
            const double mean = total / count;
            // The limit is 4 out of 255 per channel, averaged over all sampled pixels outside the
            // logo.
            QVERIFY2(mean < 4.0,
                     qPrintable(QStringLiteral("mean difference %1 at %2 s").arg(mean).arg(t)));
            ++index;
        }
    }

    // A recording with a rotation in its metadata is exported upright, and the
    // logo sits in the upright picture.
    void portraitRecordingIsMadeUpright()
    {
        QTemporaryDir take;
        const QString path = take.filePath(QStringLiteral("Phone.mov"));
        // Copies the fixture without a new encode and adds a 90° rotation to the video stream's
        // metadata. The stored pictures stay 640×360.
        QVERIFY(ffmpeg({"-i", m_landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90", path}));
        // ffmpeg applies the rotation here, so the reference is the 360×640 picture a player
        // shows.
        const QImage reference = frameAt(path, 1.0, take.filePath(QStringLiteral("reference.png")));
        QCOMPARE(reference.size(), QSize(360, 640));
        const LogoOverlay overlay(halfLogo(), QStringLiteral("half.png"), LogoPosition::topRight,
                                  LogoOverlay::largeWidth, true);

        Outcome outcome;
        start(path, overlay, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.calls > 0, exportTimeoutMs);
        QVERIFY2(!outcome.failure, qPrintable(outcome.failure.value_or(QString())));

        // After the export, the stored dimensions themselves are upright.
        QCOMPARE(videoSize(path), QSize(360, 640));
        // Stored upright: no rotation left for a player to apply.
        const QImage frame = frameAt(path, 1.0, take.filePath(QStringLiteral("frame.png")), true);
        QCOMPARE(frame.size(), QSize(360, 640));
        // The logo rectangle is computed for the upright 360×640 picture.
        const QRectF rect = overlay.frame(QRectF(0, 0, 360, 640), /*topDown*/ true);
        const QPoint opaque = QPointF(rect.x() + rect.width() / 4, rect.center().y()).toPoint();
        QVERIFY2(near(frame.pixelColor(opaque), QColor(230, 20, 20)),
                 qPrintable(describe(frame.pixelColor(opaque))));
        // The picture itself matches the original as a player shows it.
        for (QPoint p : {QPoint(90, 160), QPoint(270, 160), QPoint(90, 480), QPoint(270, 480)}) {
            QVERIFY2(near(frame.pixelColor(p), reference.pixelColor(p)),
                     qPrintable(QStringLiteral("at %1,%2: %3 vs %4")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(describe(frame.pixelColor(p)))
                                    .arg(describe(reference.pixelColor(p)))));
        }
    }

    void failureKeepsTheRecording_data()
    {
        // Each situation string selects the setup branches in failureKeepsTheRecording.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected"); // empty: the platform's own text
        QTest::newRow("no image") << "no image"
                                  << "Logo image is unavailable.";
        QTest::newRow("no video track") << "sound only"
                                        << "The original file has no readable video track.";
        QTest::newRow("not a movie") << "garbage"
                                     << "The original file has no readable video track.";
        QTest::newRow("zero duration") << "zero duration"
                                       << "The original video's size or duration is invalid.";
        QTest::newRow("original already kept") << "original exists"
                                               << "File exists";
        QTest::newRow("Originals is a file") << "Originals file"
                                             << "";
        QTest::newRow("folder cannot be written") << "locked"
                                                  << "";
    }
    // Builds one broken case and runs the export. It then checks for exactly one failure report on
    // the main thread, an unchanged recording, no .overlay- leftovers and, when there is one, an
    // earlier original left as it was.
    void failureKeepsTheRecording()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        QTemporaryDir take;
        const QString path = take.filePath(QStringLiteral("Camera 2.mov"));
        LogoOverlay overlay(halfLogo(), QStringLiteral("half.png"), LogoPosition::topRight,
                            LogoOverlay::mediumWidth, true);

        if (situation == QLatin1String("sound only")) {
            // A 1 s AAC tone on its own, with no video stream.
            QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1",
                            "-c:a", "aac", path}));
        } else if (situation == QLatin1String("garbage")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 10000 'g' bytes, which no demuxer recognises as a movie.
            file.write(QByteArray(10000, 'g'));
        } else if (situation == QLatin1String("zero duration")) {
            // One picture without a duration.
            bool ok = false;
            // A framerate of 0/1 gives the single picture no duration. The arguments are passed
            // already split, so the space in "Camera 2.mov" stays inside one element.
            run(QStringLiteral("gst-launch-1.0"),
                {"-q", "videotestsrc", "num-buffers=1", "!",
                 "video/x-raw,width=640,height=360,framerate=0/1", "!", "x264enc", "!", "qtmux",
                 "!", "filesink", "location=" + path},
                &ok);
            QVERIFY(ok);
        } else {
            // Every other situation starts from the working fixture, so the failure comes from the
            // setup alone.
            QVERIFY(QFile::copy(m_landscape, path));
        }
        if (situation == QLatin1String("no image"))
            overlay.image.reset();
        QByteArray keptOriginal;
        if (situation == QLatin1String("original exists")) {
            // Puts a file at the path where the original would be moved. keptOriginal lets the end
            // of the test confirm that file was not overwritten.
            QVERIFY(QDir(take.path()).mkpath(QStringLiteral("Originals")));
            QFile kept(take.filePath(QStringLiteral("Originals/Camera 2.mov")));
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write("an earlier original");
            keptOriginal = "an earlier original";
        }
        if (situation == QLatin1String("Originals file")) {
            // An empty plain file named Originals, so no folder can be created under that name.
            QFile file(take.filePath(QStringLiteral("Originals")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The hash is taken after all setup, so the comparison at the end covers only what the
        // export did.
        const QByteArray before = fileHash(path);
        // The optional means the lock is made only in the locked case, and reset() there runs the
        // destructor that unlocks.
        std::optional<LockedFolder> lock;
        if (situation == QLatin1String("locked")) {
            lock.emplace(take.path());
            QVERIFY(lock->locked());
        }

        Outcome outcome;
        start(path, overlay, outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.calls > 0, exportTimeoutMs);
        QTest::qWait(50);
        // Unlocks straight after the report, before the checks and before take removes its folder.
        lock.reset();

        QCOMPARE(outcome.calls, 1);
        QVERIFY(outcome.onMainThread);
        QVERIFY(outcome.failure);
        QVERIFY(!outcome.failure->isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(*outcome.failure, expected);
        // Logs the platform's message, the only visible record for rows whose expected text is
        // empty.
        qInfo() << situation << "→" << *outcome.failure;
        QCOMPARE(fileHash(path), before);
        QVERIFY2(leftovers(take.path()).isEmpty(), qPrintable(leftovers(take.path()).join(", ")));
        if (!keptOriginal.isEmpty()) {
            QFile kept(take.filePath(QStringLiteral("Originals/Camera 2.mov")));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), keptOriginal);
        }
    }

    // Exports asked for together run side by side, each reporting once.
    void exportsRunSideBySide()
    {
        QTemporaryDir take;
        const QString first = take.filePath(QStringLiteral("Camera 1.mov"));
        const QString second = take.filePath(QStringLiteral("Camera 2.mov"));
        QVERIFY(QFile::copy(m_landscape, first));
        QVERIFY(QFile::copy(m_landscape, second));
        const LogoOverlay overlay(halfLogo(), QStringLiteral("half.png"), LogoPosition::center,
                                  LogoOverlay::smallWidth, true);

        int firstCalls = 0, secondCalls = 0;
        bool firstUnderWayBeforeSecondDone = false;
        bool secondUnderWayBeforeFirstDone = false;
        LogoRenderer::apply(
            first, overlay,
            [&](std::optional<QString> failure) {
                // A failing QVERIFY returns from the lambda before the count is incremented. The
                // failure is recorded and the wait below then times out.
                QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
                ++firstCalls;
            },
            [&](double fraction) {
                // A report below 1.0 from the first export while the second has not finished shows
                // the first was still working. The mirror flag below covers the second export.
                // Both set means the two overlapped; run one after the other, the later export's
                // progress would only come after the earlier one finished.
                if (fraction < 1.0 && secondCalls == 0)
                    firstUnderWayBeforeSecondDone = true;
            });
        LogoRenderer::apply(
            second, overlay,
            [&](std::optional<QString> failure) {
                QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
                ++secondCalls;
            },
            [&](double fraction) {
                if (fraction < 1.0 && firstCalls == 0)
                    secondUnderWayBeforeFirstDone = true;
            });
        // The wait is doubled because two exports share it.
        QTRY_VERIFY_WITH_TIMEOUT(firstCalls > 0 && secondCalls > 0, 2 * exportTimeoutMs);
        QTest::qWait(50);
        QCOMPARE(firstCalls, 1);
        QCOMPARE(secondCalls, 1);
        QVERIFY(firstUnderWayBeforeSecondDone);
        QVERIFY(secondUnderWayBeforeFirstDone);
        // Both originals end up in the one Originals folder, each under its own name.
        QVERIFY(QFile::exists(take.filePath(QStringLiteral("Originals/Camera 1.mov"))));
        QVERIFY(QFile::exists(take.filePath(QStringLiteral("Originals/Camera 2.mov"))));
    }
};

// Creates the application object whose thread the callbacks are checked against, then runs every
// private slot in declaration order.
QTEST_MAIN(TestLogoExport)
#include "tst_logo_export.moc"
