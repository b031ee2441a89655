// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The wait after Stop for a take of two views at 1080p30 with a logo each.
//
//   bench_logo_wait [take seconds ...]          (default: 60)
//   bench_logo_wait --take [take seconds ...]   (default: 60 120)
//
// With --take, real takes are recorded by "orvendel record --test-sources"
// from a scene of two test cameras at 1080p with a logo each, first with
// the logos burned in only after Stop (ORVENDEL_LOGO_FOLLOW=0, the
// reference), then while recording. For each it prints the wait from Stop
// (the "Finishing files" line) to the last file saved, its ratio to the
// take's length, the SSIM of each logo file against its original outside the
// logo (first 30 s), and the pictures in each file against what the take's
// length holds.
//
// Without --take:
// For each take length, two recordings like the test cameras' (the SMPTE
// bars and the bouncing ball with a running clock, H.264 + AAC) are made
// first; then both files are handed to the logo burn-in at once, as at Stop,
// and the time until both are saved is the wait. Prints the wait, its ratio
// to the take's length, the processor time it used, and the SSIM of each
// result against its original outside the logo's rectangle (goal >= 0.98),
// over the first 9 s: the recordings repeat a 10 s clip, and past its seam
// the copied original's pictures no longer line up frame for frame.

#include "logo/logo_blend.h"
#include "logo/logo_renderer.h"
#include "support/scene_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

using namespace orvendel;

namespace {

bool runProgram(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return false;
    }
    return true;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool makeClip(const QString &path, const QString &pattern, int seconds)
{
    const int frames = seconds * 30;
    const int audioBuffers = seconds * 48000 / 1024 + 1;
    const QString description =
        QStringLiteral(
            "videotestsrc num-buffers=%1 %2 ! "
            "video/x-raw,width=1920,height=1080,framerate=30/1 ! timeoverlay ! "
            "x264enc speed-preset=ultrafast bitrate=12000 key-int-max=30 ! h264parse ! "
            "queue ! qtmux name=m ! filesink location=%3 "
            "audiotestsrc num-buffers=%4 samplesperbuffer=1024 ! audio/x-raw,rate=48000 ! "
            "avenc_aac ! queue ! m.")
            .arg(frames)
            .arg(pattern, path)
            .arg(audioBuffers);
    return runProgram(QStringLiteral("gst-launch-1.0"),
                      QProcess::splitCommand(QStringLiteral("-q ") + description));
}

// A recording as a test camera makes it: videotestsrc with a clock drawn
// over it, x264 at a camera-like bit rate, AAC sound, in a QuickTime movie.
// Ten seconds are encoded and repeated to the take's length, which keeps the
// preparation short on a busy machine.
bool makeRecording(const QString &path, const QString &pattern, int seconds)
{
    // gst-launch takes no spaces in a file name.
    const QString clip = QFileInfo(path).dir().filePath(QStringLiteral("clip.mov"));
    if (!makeClip(clip, pattern, 10))
        return false;
    const bool made =
        runProgram(QStringLiteral("ffmpeg"),
                   {"-v", "error", "-y", "-stream_loop", QString::number((seconds + 9) / 10 - 1),
                    "-i", clip, "-t", QString::number(seconds), "-c", "copy", path});
    QFile::remove(clip);
    return made;
}

// SSIM of two movies over their first seconds with the same rectangle
// painted black in both, so that only the picture outside it is compared.
double ssimOutside(const QString &a, const QString &b, const QRect &rect, int seconds = 9)
{
    const QString box = QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=black:t=fill")
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height());
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "info", "-nostats", "-t", QString::number(seconds), "-i", a, "-t",
                   QString::number(seconds), "-i", b, "-filter_complex",
                   QStringLiteral("[0:v]%1[a];[1:v]%1[b];[a][b]ssim").arg(box), "-f", "null", "-"});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("SSIM .* All:([0-9.]+)"))
            .match(QString::fromUtf8(process.readAllStandardError()));
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

QImage makeLogo()
{
    QImage logo(600, 300, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(10, 10, 580, 280), 60, 60);
    painter.setBrush(QColor(163, 15, 23));
    painter.drawEllipse(QRectF(40, 40, 220, 220));
    return logo;
}

QString probe(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), arguments);
    if (!process.waitForFinished(-1))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

int countPictures(const QString &movie)
{
    return probe({"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=nb_read_frames", "-of", "csv=p=0", movie})
        .toInt();
}

struct TakeResult
{
    bool ok = false;
    double wait = 0; // from Stop to the last file saved
    QString folder;
    QString errors; // what orvendel said on stderr
};

// One take of the scene, recorded by the application as a user would.
TakeResult recordTake(const QString &scene, const QString &destination, int seconds, bool follow)
{
    TakeResult result;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // After: as the application decides, or as the caller forces it
    // (ORVENDEL_LOGO_FOLLOW=1 follows whatever the capacity estimate says).
    if (follow && environment.value(QStringLiteral("ORVENDEL_LOGO_FOLLOW")) == QLatin1String("0"))
        environment.remove(QStringLiteral("ORVENDEL_LOGO_FOLLOW"));
    else if (!follow)
        environment.insert(QStringLiteral("ORVENDEL_LOGO_FOLLOW"), QStringLiteral("0"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> stoppedAt;
    std::optional<qint64> savedAt;
    QByteArray pending;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("Take folder: ")))
                result.folder = line.mid(13);
            if (!stoppedAt && (line.startsWith(QStringLiteral("Finishing files.")) ||
                               line.startsWith(QStringLiteral("All sources have stopped."))))
                stoppedAt = clock.elapsed();
            if (line.startsWith(QStringLiteral("All perspective files saved.")) ||
                line.startsWith(QStringLiteral("Take ended with warnings")))
                savedAt = clock.elapsed();
            // The steps of the take, without the export's progress.
            if ((line.startsWith(QStringLiteral("View ")) ||
                 line.startsWith(QStringLiteral("All "))) &&
                !line.contains(QRegularExpression(QStringLiteral("Adding logo… [0-9]"))))
                std::printf("    +%.1f s %s\n", clock.elapsed() / 1000.0, qPrintable(line));
            std::fflush(stdout);
        }
    });
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../orvendel"),
                  {"record", "--test-sources", "--scene", scene, "--seconds",
                   QString::number(seconds), "--destination", destination});
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    // A take whose views lost pictures ends with warnings (and exit code
    // 1): its files are saved all the same, and measured.
    result.ok = process.exitStatus() == QProcess::NormalExit && stoppedAt && savedAt &&
                !result.folder.isEmpty();
    if (stoppedAt && savedAt)
        result.wait = double(*savedAt - *stoppedAt) / 1000.0;
    return result;
}

int benchTakes(QList<int> takes, const LogoOverlay &overlay)
{
    if (takes.isEmpty())
        takes = {60, 120};
    QTemporaryDir dir;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    overlay.image->save(&buffer, "PNG");
    const auto withLogo = [&](QJsonObject perspective) {
        perspective.insert("resolution", "1080p");
        perspective.insert("logo", QJsonObject{{"name", "logo.png"},
                                               {"position", "Top right"},
                                               {"widthFraction", overlay.widthFraction},
                                               {"enabled", true},
                                               {"png", QString::fromLatin1(png.toBase64())}});
        return perspective;
    };
    const QString scene = writeSceneFile(
        dir.filePath(QStringLiteral("logos.json")), dir.path(),
        {withLogo(scenePerspective("View 1", "test:camera-1", "test:tone")),
         withLogo(scenePerspective("View 2", "test:camera-2", "")), scenePerspective("", "", ""),
         scenePerspective("", "", ""), scenePerspective("", "", "")});
    const QRect rect = LogoBlend::pixelRect(overlay, QSize(1920, 1080));
    for (const int seconds : takes) {
        for (const bool follow : {false, true}) {
            std::printf("%d s take, logos %s:\n", seconds,
                        follow ? "burned in while recording" : "burned in after Stop (reference)");
            std::fflush(stdout);
            const TakeResult take = recordTake(scene, dir.path(), seconds, follow);
            if (!take.ok) {
                std::printf("  the take failed:\n%s\n", qPrintable(take.errors));
                return 1;
            }
            std::printf("  wait after Stop: %.1f s for a %d s take, ratio %.2f\n", take.wait,
                        seconds, take.wait / seconds);
            const QDir folder(take.folder);
            for (const QString &name : folder.entryList({"*.mov"}, QDir::Files, QDir::Name)) {
                const QString movie = folder.filePath(name);
                const QString original = folder.filePath(QStringLiteral("Originals/") + name);
                const int expected = seconds * 30;
                std::printf("  %s: SSIM outside the logo %.4f (goal >= 0.98); pictures %d in the "
                            "logo file, %d in the original, %d in %d s at 30 fps\n",
                            qPrintable(name), ssimOutside(movie, original, rect, 30),
                            countPictures(movie), countPictures(original), expected, seconds);
            }
            const QStringList lost =
                take.errors.split('\n').filter(QRegularExpression("losing frames|lost pictures"));
            std::printf("  capture: %s\n",
                        lost.isEmpty() ? "no picture lost" : qPrintable(lost.join("; ")));
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QList<int> takes;
    bool realTakes = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--take")
            realTakes = true;
        else if (const int seconds = atoi(argv[i]); seconds > 0)
            takes << seconds;
    }
    if (realTakes)
        return benchTakes(takes,
                          LogoOverlay(makeLogo(), QStringLiteral("logo.png"),
                                      LogoPosition::topRight, LogoOverlay::mediumWidth, true));
    if (takes.isEmpty())
        takes << 60;

    const LogoOverlay overlay(makeLogo(), QStringLiteral("logo.png"), LogoPosition::topRight,
                              LogoOverlay::mediumWidth, true);
    const QRect rect = LogoBlend::pixelRect(overlay, QSize(1920, 1080));
    const QStringList patterns{QStringLiteral("pattern=smpte horizontal-speed=4"),
                               QStringLiteral("pattern=ball motion=wavy")};

    for (const int seconds : takes) {
        QTemporaryDir dir;
        std::printf("%d s take: making two 1080p30 recordings...\n", seconds);
        std::fflush(stdout);
        QStringList files;
        for (int view = 0; view < patterns.size(); ++view) {
            const QString path = dir.filePath(QStringLiteral("View %1.mov").arg(view + 1));
            if (!makeRecording(path, patterns[view], seconds))
                return 1;
            files << path;
        }

        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuSeconds();
        QEventLoop loop;
        int pending = int(files.size());
        bool failed = false;
        for (const QString &path : files) {
            LogoRenderer::apply(path, overlay, [&, path](std::optional<QString> failure) {
                std::printf("  %s saved at +%.1f s%s%s\n", qPrintable(QFileInfo(path).fileName()),
                            timer.nsecsElapsed() / 1e9, failure ? ": FAILED " : "",
                            failure ? qPrintable(*failure) : "");
                std::fflush(stdout);
                failed = failed || failure;
                if (--pending == 0)
                    loop.quit();
            });
        }
        loop.exec();
        const double wait = timer.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        if (failed)
            return 1;
        std::printf("wait after Stop: %.1f s for a %d s take, ratio %.2f; processor time %.1f s\n",
                    wait, seconds, wait / seconds, cpu);
        for (const QString &path : files) {
            const QString original = QFileInfo(path).dir().filePath(QStringLiteral("Originals/") +
                                                                    QFileInfo(path).fileName());
            std::printf("  %s: SSIM outside the logo %.4f (goal >= 0.98), %lld bytes (original "
                        "%lld)\n",
                        qPrintable(QFileInfo(path).fileName()), ssimOutside(path, original, rect),
                        static_cast<long long>(QFileInfo(path).size()),
                        static_cast<long long>(QFileInfo(original).size()));
        }
        std::fflush(stdout);
    }
    return 0;
}
