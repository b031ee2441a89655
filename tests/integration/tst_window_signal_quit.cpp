// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window survives a logout or a kill: SIGTERM during a take stops it as
// Stop would, lets every file (and its logo burn-in) finish, writes the log's
// end lines and only then quits, without a dialog.
#include "app/app_delegate.h"
#include "logo/logo_overlay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace orvendel;

namespace {

// Decodes the whole movie with ffmpeg into the null muxer and returns what ffmpeg printed as
// errors. An empty result means a clean decode. A timeout, or a failing exit with nothing on
// stderr, still yields a non-empty message.
QString decodeErrors(const QString &movie)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", movie, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60'000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    if (ffmpeg.exitCode() != 0)
        return errors.isEmpty() ? QStringLiteral("ffmpeg failed") : errors;
    return errors;
}

} // namespace

class TestWindowSignalQuit : public QObject
{
    Q_OBJECT

private slots:
    void terminateDuringATakeFinishesTheFilesThenQuits()
    {
        QTemporaryDir dir;
        AppDelegate delegate(AppDelegate::Options{.testSources = true, .scenePath = {}});
        delegate.applicationDidFinishLaunching();
        Studio *studio = delegate.studio();
        // Two views are given cameras below, so the test waits until at least two are listed.
        QTRY_VERIFY_WITH_TIMEOUT(studio->cameras().size() >= 2, 30'000);
        studio->setDestination(dir.path());
        studio->setCameraID(0, QStringLiteral("test:camera-1"));
        studio->setMicID(0, QStringLiteral("test:tone"));
        studio->setCameraID(1, QStringLiteral("test:camera-2"));
        studio->setViewName(0, QStringLiteral("Host"));
        studio->setViewName(1, QStringLiteral("Wide"));
        QImage logo(64, 32, QImage::Format_ARGB32_Premultiplied);
        logo.fill(QColor(200, 20, 30, 180));
        // Only the Wide view gets a logo, so only Wide.mov needs a burn-in pass; the Originals
        // check below depends on this.
        studio->setLogo(1, LogoOverlay(logo, QStringLiteral("logo.png"), LogoPosition::topRight,
                                       LogoOverlay::mediumWidth, true));

        studio->openPreviews();
        QTRY_COMPARE_WITH_TIMEOUT(studio->phase(), Studio::Preview, 60'000);
        studio->record();
        QTRY_COMPARE_WITH_TIMEOUT(studio->phase(), Studio::Recording, 60'000);
        // Records for about 1.5 s, so each file has frames before the signal arrives.
        QTest::qWait(1500);

        // The spy is attached before the signal is raised, so an emission that comes early is
        // still counted.
        QSignalSpy quitting(&delegate, &AppDelegate::readyToQuit);
        ::kill(::getpid(), SIGTERM);
        // The long timeout covers finishing every file, including the logo burn-in. Exactly one
        // emission is expected.
        QTRY_VERIFY_WITH_TIMEOUT(quitting.count() == 1, 180'000);

        QVERIFY(studio->lastTake());
        const QDir take(*studio->lastTake());
        QFile log(take.filePath(QStringLiteral("RecordingLog.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Skips the first 21 characters of the last log line, so only its message text is
        // compared.
        QCOMPARE(lines.constLast().mid(21), QStringLiteral("All perspective files saved."));
        // Each view's movie must decode without errors, which shows the quit did not cut a file
        // short.
        for (const QString &name : {QStringLiteral("Host.mov"), QStringLiteral("Wide.mov")}) {
            const QString errors = decodeErrors(take.filePath(name));
            QVERIFY2(errors.isEmpty(), qPrintable(name + ": " + errors));
        }
        // The logo was burned in before the quit.
        QVERIFY(QFileInfo::exists(take.filePath(QStringLiteral("Originals/Wide.mov"))));
        QVERIFY(delegate.terminationReady());
    }
};

QTEST_MAIN(TestWindowSignalQuit)
#include "tst_window_signal_quit.moc"
