// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The logo burned in while the take is recorded, on real pipelines: a short
// take of a test camera with a logo ends with the logo version in the take
// folder and the recording, as it was written, in Originals; and a process
// killed while it follows a recording leaves a take that recovery finishes.
#include "capture/camera_recorder_factory.h"
#include "capture/gst_media_platform.h"
#include "logo/logo_blend.h"
#include "media/gst_handles.h"
#include "media/quicktime_movie.h"
#include "platform/disk_space.h"
#include "platform/scheduler.h"
#include "studio/logo_renderer_burn_in.h"
#include "studio/studio.h"
#include "support/scene_fixture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

#include <csignal>

using namespace orvendel;

namespace {

// The countdown's one-second ticks cut to a tenth; everything else real.
class ShortCountdownScheduler : public Scheduler
{
public:
    std::shared_ptr<ScheduledTask> repeating(int intervalMs, std::function<void()> fn) override
    {
        return m_real.repeating(intervalMs == 1000 ? 100 : intervalMs, std::move(fn));
    }
    std::shared_ptr<ScheduledTask> delayed(int delayMs, std::function<void()> fn) override
    {
        return m_real.delayed(delayMs, std::move(fn));
    }

private:
    QtScheduler m_real;
};

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The stream types of a movie, video first ("video,audio,data": the
// timecode track is listed as data).
QString streamTypes(const QString &movie)
{
    return run("ffprobe",
               {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", movie})
        .split('\n', Qt::SkipEmptyParts)
        .join(',');
}

int pictureCount(const QString &movie)
{
    return run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", movie})
        .toInt();
}

// One picture of the movie at second as an image.
QImage pictureAt(const QString &movie, double second)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-ss", QString::number(second), "-i", movie, "-frames:v",
                            "1", "-f", "image2pipe", "-vcodec", "png", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return {};
    return QImage::fromData(ffmpeg.readAllStandardOutput(), "PNG");
}

// A logo of one opaque colour, so that its pixels are known.
QImage solidLogo()
{
    QImage logo(400, 200, QImage::Format_ARGB32);
    logo.fill(QColor(20, 200, 40));
    return logo;
}

bool isLogoColour(QRgb pixel)
{
    return qAbs(qRed(pixel) - 20) < 30 && qAbs(qGreen(pixel) - 200) < 30 &&
           qAbs(qBlue(pixel) - 40) < 30;
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// The messages of the logo export, collected from any thread.
struct LogoMessages
{
    static inline std::mutex mutex;
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && QByteArray(context.category) == "orvendel.logo") {
            std::lock_guard lock(mutex);
            lines << text;
        }
        if (previous)
            previous(type, context, text);
    }
    static QStringList taken()
    {
        std::lock_guard lock(mutex);
        return lines;
    }
};

} // namespace

class TestLogoFollow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ensureGstreamer();
        LogoMessages::previous = qInstallMessageHandler(&LogoMessages::handler);
    }

    void logoBurnedInWhileRecording()
    {
        GstMediaPlatform platform(GstMediaPlatform::Options{.testSources = true});
        RecorderFactory factory = cameraRecorderFactory(&platform);
        if (!factory(0))
            QSKIP("This build makes no recorders.");
        ShortCountdownScheduler scheduler;
        QTemporaryDir destination;
        StudioServices services;
        services.platform = &platform;
        services.makeRecorder = factory;
        services.logoBurnIn = std::make_shared<LogoRendererBurnIn>();
        services.scheduler = &scheduler;
        services.freeSpace = queryFreeSpace;
        services.shortVersion = QStringLiteral("9.9");
        Studio studio(services);
        studio.setDestination(destination.path());
        studio.refresh();
        studio.setCameraID(0, QStringLiteral("test:camera-1"));
        studio.setMicID(0, QStringLiteral("test:tone"));
        studio.setViewName(0, QStringLiteral("Host"));
        const LogoOverlay logo(solidLogo(), QStringLiteral("logo.png"), LogoPosition::topRight,
                               0.18, true);
        studio.setLogo(0, logo);

        studio.openPreviews();
        QTRY_VERIFY_WITH_TIMEOUT(studio.phaseName() != QLatin1String("opening"), 30000);
        QCOMPARE(studio.phaseName(), QStringLiteral("preview"));

        // The recording as it was written: read when its logo export
        // begins, before anything can have replaced it.
        QByteArray recorded;
        QString recordedPath;
        connect(&studio, &Studio::statesChanged, this, [&] {
            if (recorded.isEmpty() && studio.states().at(0) == QStringLiteral("Adding logo…") &&
                studio.lastTake()) {
                recordedPath = QDir(*studio.lastTake()).filePath("Host.mov");
                recorded = sha256(recordedPath);
            }
        });

        const qsizetype before = LogoMessages::taken().size();
        studio.record();
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("recording"), 20000);
        QTest::qWait(3500);
        // The export follows the recording before Stop.
        const QStringList during = LogoMessages::taken().mid(before);
        QVERIFY2(!during.filter(QRegularExpression("^Following .*Host\\.mov")).isEmpty(),
                 qPrintable(during.join('\n')));
        studio.stop();
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("preview"), 60000);
        // A busy machine may add how many pictures the camera repeated.
        QVERIFY2(studio.states().at(0).startsWith(QStringLiteral("Saved: Host.mov · with logo")),
                 qPrintable(studio.states().at(0)));
        const QStringList all = LogoMessages::taken().mid(before);
        QVERIFY2(!all.filter(QRegularExpression("while it was recorded$")).isEmpty(),
                 qPrintable(all.join('\n')));
        QVERIFY2(all.filter("after the end").isEmpty(), qPrintable(all.join('\n')));

        const QDir take(*studio.lastTake());
        const QString movie = take.filePath("Host.mov");
        const QString original = take.filePath("Originals/Host.mov");
        QVERIFY(!recorded.isEmpty());
        QCOMPARE(sha256(original), recorded);
        QVERIFY(take.entryList({".overlay-*"}, QDir::Files | QDir::Hidden).isEmpty());

        // Every track kept, timecode included, and every picture.
        QCOMPARE(streamTypes(movie), streamTypes(original));
        QCOMPARE(streamTypes(original), QStringLiteral("video,audio,data"));
        const std::optional<MovieTimecode> timecode = QuickTimeMovie::readTimecode(original);
        QVERIFY(timecode);
        QCOMPARE(QuickTimeMovie::readTimecode(movie), timecode);
        // A busy machine's recording holds a picture the encoder had no time
        // for as a longer showing of the one before; the logo version, like
        // every export, shows each at 30 per second: none is lost.
        const int pictures = pictureCount(original);
        QVERIFY2(pictures > 30, qPrintable(QString::number(pictures)));
        const double seconds =
            run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=duration", "-of", "csv=p=0", original})
                .toDouble();
        const int shown = pictureCount(movie);
        QVERIFY2(shown >= pictures && qAbs(shown - seconds * 30) <= 1.5,
                 qPrintable(QStringLiteral("%1 pictures in the logo version, %2 in the original "
                                           "of %3 s")
                                .arg(shown)
                                .arg(pictures)
                                .arg(seconds)));

        // The logo in the pictures, first and last, and not in the original.
        const QRect rect = LogoBlend::pixelRect(logo, QSize(1280, 720));
        const double last = seconds - 0.1;
        for (const double second : {0.0, last}) {
            const QImage withLogo = pictureAt(movie, second);
            const QImage without = pictureAt(original, second);
            QCOMPARE(withLogo.size(), QSize(1280, 720));
            QVERIFY2(isLogoColour(withLogo.pixel(rect.center())),
                     qPrintable(QString::number(second)));
            QVERIFY(!isLogoColour(without.pixel(rect.center())));
            QVERIFY(!isLogoColour(withLogo.pixel(rect.left() - 20, rect.center().y())));
        }
        studio.closePreviews();
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("idle"), 30000);
    }

    // A process killed while it follows leaves the recording as fragments
    // and an unfinished hidden export; recovery finishes the one, burns the
    // logo in again and leaves nothing of the other.
    void killedWhileFollowingIsRecovered()
    {
        QTemporaryDir dir;
        QImage image = solidLogo();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QJsonObject host = scenePerspective("Host", "test:camera-1", "test:tone");
        host.insert("logo", QJsonObject{{"name", "logo.png"},
                                        {"position", "Top right"},
                                        {"widthFraction", 0.18},
                                        {"enabled", true},
                                        {"png", QString::fromLatin1(png.toBase64())}});
        const QString scene =
            writeSceneFile(dir.filePath("logo.json"), dir.path(),
                           {host, scenePerspective("", "", ""), scenePerspective("", "", ""),
                            scenePerspective("", "", ""), scenePerspective("", "", "")});
        QVERIFY(!scene.isEmpty());

        QProcess record;
        record.setProcessChannelMode(QProcess::MergedChannels);
        // Followed even when the machine running the test is busy with other
        // work and the capacity estimate would leave it for after the take.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ORVENDEL_LOGO_FOLLOW", "1");
        record.setProcessEnvironment(environment);
        record.start(ORVENDEL_BINARY_DIR "/orvendel",
                     {"record", "--test-sources", "--scene", scene});
        QVERIFY(record.waitForStarted());
        // Killed once the export writes its movie beside the recording.
        QString folder;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString &name : QDir(dir.path()).entryList({"Orvendel_*"}, QDir::Dirs)) {
                    const QDir take(dir.filePath(name));
                    for (const QFileInfo &f :
                         take.entryInfoList({".overlay-*.mov"}, QDir::Files | QDir::Hidden)) {
                        if (f.size() > 50 * 1024) {
                            folder = take.path();
                            return true;
                        }
                    }
                }
                return false;
            }(),
            60000);
        ::kill(pid_t(record.processId()), SIGKILL);
        QVERIFY(record.waitForFinished(10000));

        // Recovery leaves a take alone until it has been quiet for a while.
        const QDateTime past = QDateTime::currentDateTime().addSecs(-60);
        for (const QFileInfo &f :
             QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile file(f.filePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        QProcess recover;
        recover.setProcessChannelMode(QProcess::MergedChannels);
        recover.start(ORVENDEL_BINARY_DIR "/orvendel", {"recover", dir.path()});
        QVERIFY(recover.waitForFinished(120000));
        const QString output = QString::fromUtf8(recover.readAll());
        QVERIFY2(recover.exitCode() == 0, qPrintable(output));

        const QDir take(folder);
        QVERIFY2(take.entryList({".overlay-*"}, QDir::Files | QDir::Hidden).isEmpty(),
                 qPrintable(take.entryList(QDir::Files | QDir::Hidden).join(", ")));
        const QString movie = take.filePath("Host.mov");
        QCOMPARE(streamTypes(movie), QStringLiteral("video,audio,data"));
        // Its first picture: a kill soon after the first fragment can leave
        // well under a second (the muxer's first fragment may be 0.4 s).
        QVERIFY2(pictureCount(movie) > 0, qPrintable(output));
        const QImage picture = pictureAt(movie, 0);
        const QRect rect = LogoBlend::pixelRect(
            LogoOverlay(image, "logo.png", LogoPosition::topRight, 0.18, true), QSize(1280, 720));
        QVERIFY2(!picture.isNull() && isLogoColour(picture.pixel(rect.center())),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestLogoFollow)
#include "tst_logo_follow.moc"
