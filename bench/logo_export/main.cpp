// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the logo burn-in export against ffmpeg doing the same job in the
// same run: a 20 s 1080p30 H.264 + AAC movie, a PNG logo with transparency,
// x264 with the same speed preset and quality factor, the sound copied.
//
//   bench_logo_export [rounds]
//
// Prints both wall times, their ratio (ours / ffmpeg; at most 1.0 is the
// target) and both output sizes; the burn-in's speed as a multiple of real
// time (the movie's length over the wall time; goal at least 2x), also from
// processor time as if both cores were free; and the SSIM of the result
// against the original outside the logo's rectangle (goal at least 0.98).

#include "logo/logo_blend.h"
#include "logo/logo_export_pipeline.h"
#include "logo/logo_renderer.h"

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
#include <QThread>

#include <algorithm>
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

// Processor time used so far (user + system, all threads), in seconds.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + t.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// SSIM of two movies with the same rectangle painted black in both, so that
// only the picture outside it is compared. Negative when ffmpeg fails.
double ssimOutside(const QString &a, const QString &b, const QRect &rect)
{
    const QString box = QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=black:t=fill")
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height());
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "info", "-nostats", "-i", a, "-i", b, "-filter_complex",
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
    // A translucent badge with a soft edge and an opaque mark.
    QImage logo(600, 300, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(10, 10, 580, 280), 60, 60);
    painter.setBrush(QColor(163, 15, 23));
    painter.drawEllipse(QRectF(40, 40, 220, 220));
    painter.setPen(QColor(20, 20, 20));
    QFont font = painter.font();
    font.setPixelSize(90);
    painter.setFont(font);
    painter.drawText(QRectF(280, 40, 300, 220), Qt::AlignCenter, QStringLiteral("LOGO"));
    return logo;
}

double exportOurs(const QString &path, const LogoOverlay &overlay)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    std::optional<QString> failure;
    LogoRenderer::apply(path, overlay, [&](std::optional<QString> result) {
        failure = result;
        loop.quit();
    });
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (failure) {
        std::fprintf(stderr, "our export failed: %s\n", qPrintable(*failure));
        return -1;
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for the logo's text
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 2;

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input.mov"));
    const QString logoPath = dir.filePath(QStringLiteral("logo.png"));
    std::printf("Making a 20 s 1080p30 H.264 + AAC movie...\n");
    std::fflush(stdout);
    if (!runProgram(QStringLiteral("ffmpeg"), {"-v",
                                               "error",
                                               "-y",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "testsrc2=size=1920x1080:rate=30",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "sine=frequency=440:sample_rate=48000",
                                               "-t",
                                               "20",
                                               "-c:v",
                                               "libx264",
                                               "-preset",
                                               "veryfast",
                                               "-crf",
                                               "20",
                                               "-pix_fmt",
                                               "yuv420p",
                                               "-c:a",
                                               "aac",
                                               "-b:a",
                                               "128k",
                                               input}))
        return 1;
    const QImage logo = makeLogo();
    logo.save(logoPath, "PNG");

    const LogoOverlay overlay(QImage(logoPath), QStringLiteral("logo.png"), LogoPosition::topRight,
                              LogoOverlay::mediumWidth, true);
    const QRect rect = LogoBlend::pixelRect(overlay, QSize(1920, 1080));
    const QString preset = QString::fromLatin1(LogoExportEncoding::speedPreset);
    const QString crf = QString::number(LogoExportEncoding::quality);
    const QString filter = QStringLiteral("[1:v]scale=%1:%2[logo];[0:v][logo]overlay=%3:%4")
                               .arg(rect.width())
                               .arg(rect.height())
                               .arg(rect.x())
                               .arg(rect.y());
    const QString ffmpegOut = dir.filePath(QStringLiteral("ffmpeg.mov"));
    const QStringList ffmpegArgs{
        "-v",   "error",  "-y",      "-i",      input,  "-i",   logoPath, "-filter_complex",
        filter, "-c:v",   "libx264", "-preset", preset, "-crf", crf,      "-c:a",
        "copy", ffmpegOut};
    std::printf("Reference: nice -n 10 ffmpeg %s\n", qPrintable(ffmpegArgs.join(QLatin1Char(' '))));
    std::printf("Ours: x264enc speed-preset=%s pass=qual quantizer=%s, logo blended in I420\n",
                qPrintable(preset), qPrintable(crf));

    constexpr double movieSeconds = 20.0;
    const int cores = std::max(1, QThread::idealThreadCount());
    double bestOurs = 1e9, bestFfmpeg = 1e9, leastOursCpu = 1e9;
    double ssim = -1;
    qint64 oursSize = 0;
    for (int round = 1; round <= rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        // The export runs its threads at niceness 10; so does the reference,
        // so that both meet the same competition on a shared machine.
        if (!runProgram(QStringLiteral("nice"), QStringList{"-n", "10", "ffmpeg"} + ffmpegArgs))
            return 1;
        const double ffmpegSeconds = timer.nsecsElapsed() / 1e9;
        const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;

        QTemporaryDir take(dir.filePath(QStringLiteral("take-XXXXXX")));
        const QString recording = take.filePath(QStringLiteral("Camera 1.mov"));
        QFile::copy(input, recording);
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        const double ours = exportOurs(recording, overlay);
        if (ours < 0)
            return 1;
        const double oursCpu = cpuSeconds(RUSAGE_SELF) - selfBefore;
        oursSize = QFileInfo(recording).size();
        leastOursCpu = std::min(leastOursCpu, oursCpu);
        if (round == 1)
            ssim = ssimOutside(recording, input, rect);
        std::printf("round %d: ours %.2f s, ffmpeg %.2f s, ratio %.3f; processor time ours %.1f s, "
                    "ffmpeg %.1f s, ratio %.3f\n",
                    round, ours, ffmpegSeconds, ours / ffmpegSeconds, oursCpu, ffmpegCpu,
                    oursCpu / ffmpegCpu);
        std::fflush(stdout);
        bestOurs = std::min(bestOurs, ours);
        bestFfmpeg = std::min(bestFfmpeg, ffmpegSeconds);
    }
    const qint64 ffmpegSize = QFileInfo(ffmpegOut).size();
    std::printf("speed: %.2fx real time by wall clock; %.2fx from processor time on %d free "
                "cores (goal >= 2.0)\n",
                movieSeconds / bestOurs, movieSeconds * cores / leastOursCpu, cores);
    std::printf("SSIM outside the logo: %.4f (goal >= 0.98)\n", ssim);
    std::printf("best: ours %.2f s, ffmpeg %.2f s, ratio %.3f (target <= 1.0)\n", bestOurs,
                bestFfmpeg, bestOurs / bestFfmpeg);
    std::printf("size: ours %lld bytes, ffmpeg %lld bytes, ratio %.3f (target within 10%%)\n",
                static_cast<long long>(oursSize), static_cast<long long>(ffmpegSize),
                double(oursSize) / double(ffmpegSize));
    return 0;
}
