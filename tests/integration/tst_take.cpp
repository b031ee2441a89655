// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One whole take through Studio alone, on real pipelines: two synthetic
// cameras (one with the test tone) and the X11 screen, three seconds of
// recording, then the take folder is checked file by file.
#include "capture/camera_recorder_factory.h"
#include "capture/gst_media_platform.h"
#include "media/gst_handles.h"
#include "platform/disk_space.h"
#include "platform/scheduler.h"
#include "studio/logo_renderer_burn_in.h"
#include "studio/studio.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;

namespace {

// Real timers, except that the countdown's one-second interval is cut to a
// tenth, so the test does not sit through five seconds of countdown. The
// delayed start keeps its real 0.15 s.
class ShortCountdownScheduler : public Scheduler
{
public:
    // Only an interval of exactly 1000 ms is cut to 100 ms; every other interval, 999 or 2000
    // alike, is passed on unchanged, so the five countdown ticks take about half a second.
    std::shared_ptr<ScheduledTask> repeating(int intervalMs, std::function<void()> fn) override
    {
        return m_real.repeating(intervalMs == 1000 ? 100 : intervalMs, std::move(fn));
    }
    std::shared_ptr<ScheduledTask> delayed(int delayMs, std::function<void()> fn) override
    {
        return m_real.delayed(delayMs, std::move(fn));
    }

private:
    // Both overrides hand their work to this one member; the class keeps no state of its own.
    QtScheduler m_real;
};

// Waits at most 60 s. A program that fails to start, times out or exits non-zero gives a bracketed
// marker such as "<ffprobe failed>" instead of its output, so any comparison with expected output
// fails and names the program.
QString run(const QString &program, const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return QStringLiteral("<%1 did not finish>").arg(program);
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Gives an empty list when the log cannot be opened. Blank lines are dropped before indexing, so
// index i counts only non-empty lines. The first line is the unstamped header and is kept whole.
QStringList logTexts(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList texts;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 0; i < lines.size(); ++i)
        texts << (i == 0 ? lines.at(i) : lines.at(i).mid(21)); // after "YYYY-MM-DDTHH:MM:SSZ "
    return texts;
}

} // namespace

// QtTest runs initTestCase once, before the single test slot.
class TestTake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureGstreamer(); }

    void takeThroughStudio()
    {
        GstMediaPlatform platform(GstMediaPlatform::Options{.testSources = true});
        RecorderFactory factory = cameraRecorderFactory(&platform);
        // One recorder is made only as a probe and then discarded; a build that gives none skips
        // the test instead of failing it.
        if (!factory(0))
            QSKIP("This build makes no recorders.");
        // Declared before studio so that they are destroyed after it, because studio keeps raw
        // pointers to the scheduler and the platform.
        ShortCountdownScheduler scheduler;
        QTemporaryDir destination;

        StudioServices services;
        services.platform = &platform;
        services.makeRecorder = factory;
        services.logoBurnIn = std::make_shared<LogoRendererBurnIn>();
        services.scheduler = &scheduler;
        // The real free-space query, so the take checks the temporary folder's own disk.
        services.freeSpace = queryFreeSpace;
        // Appears in the log's header line, checked below as "Orvendel 9.9 recording log".
        services.shortVersion = QStringLiteral("9.9");
        Studio studio(services);
        studio.setDestination(destination.path());
        // screens() is read only after refresh(); an empty list means no display, which skips the
        // test.
        studio.refresh();
        if (studio.screens().isEmpty())
            QSKIP("No display is listed (is DISPLAY set?).");

        // The first listed screen becomes view 2's source by its ID, and its name is later
        // expected in the log's third view line.
        const ScreenChoice screen = studio.screens().first();
        studio.setCameraID(0, QStringLiteral("test:camera-1"));
        // Only view 0 gets a microphone, so the manifest must say "No audio" for view 1 and only
        // Host.mov may carry sound.
        studio.setMicID(0, QStringLiteral("test:tone"));
        studio.setCameraID(1, QStringLiteral("test:camera-2"));
        studio.setCameraID(2, screen.id());
        studio.setViewName(0, QStringLiteral("Host"));
        studio.setViewName(1, QStringLiteral("Wide"));
        studio.setViewName(2, QStringLiteral("Screen"));

        studio.openPreviews();
        const auto explain = [&studio] {
            return studio.message() + " | " + studio.states().join(" | ");
        };
        // Waits up to 30 s for the phase to leave "opening", then requires "preview"; any other
        // phase fails with the message and every view's state.
        QTRY_VERIFY2_WITH_TIMEOUT(studio.phaseName() != QLatin1String("opening"),
                                  qPrintable(explain()), 30000);
        QVERIFY2(studio.phaseName() == QLatin1String("preview"), qPrintable(explain()));
        QCOMPARE(studio.message(),
                 QStringLiteral("Previews ready. Record starts all selected sources."));

        // record() enters the countdown at once, so the phase is compared without waiting. Five
        // 100 ms ticks plus the 0.15 s delay start recording in well under the 20 s allowed.
        studio.record();
        QCOMPARE(studio.phaseName(), QStringLiteral("countdown"));
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("recording"), 20000);
        QCOMPARE(studio.message(), QStringLiteral("Recording separate perspective files."));
        // qWait keeps the event loop running, so timers and pipeline messages are handled during
        // the three seconds of recording.
        QTest::qWait(3000);
        studio.stop();
        // stop() switches to "stopping" at once; finishing the files may take up to 60 s before
        // the phase returns to "preview".
        QCOMPARE(studio.phaseName(), QStringLiteral("stopping"));
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("preview"), 60000);
        QCOMPARE(studio.message(),
                 QStringLiteral("All perspective files saved. You can record another take."));
        // One empty entry for each of five views, the two unused ones included.
        QCOMPARE(studio.interruptions(), QStringList(5, QString()));
        for (int view = 0; view < 3; ++view)
            QVERIFY2(studio.states().at(view).startsWith(QStringLiteral("Saved: ")),
                     qPrintable(studio.states().at(view)));

        // lastTake() is dereferenced only after it has been checked.
        QVERIFY(studio.lastTake());
        const QDir take(*studio.lastTake());
        // QDir::Name sorts the file names, which come from the view names, into this order.
        QCOMPARE(
            take.entryList(QDir::Files, QDir::Name),
            (QStringList{"Host.mov", "RecordingLog.txt", "Screen.mov", "Take.json", "Wide.mov"}));

        // Every movie decodes to its end; the camera with the tone has sound.
        // The screen is captured at a variable rate, so ffmpeg keeps the
        // file's own time base instead of retiming the frames to 30 fps.
        const QHash<QString, QString> streams{
            {"Host.mov", "video,audio"}, {"Wide.mov", "video"}, {"Screen.mov", "video"}};
        // QHash gives no fixed order, but each movie is checked on its own.
        for (auto it = streams.cbegin(); it != streams.cend(); ++it) {
            const QString movie = take.filePath(it.key());
            QString errors;
            run(QStringLiteral("ffmpeg"),
                {"-v", "error", "-i", movie, "-enc_time_base", "-1", "-f", "null", "-"}, &errors);
            // At -v error, any text at all on stderr fails the movie.
            QVERIFY2(errors.isEmpty(), qPrintable(it.key() + ": " + errors));
            QStringList types =
                run(QStringLiteral("ffprobe"),
                    {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", movie})
                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            types.removeAll(QStringLiteral("data")); // a timecode track may be listed as data
            // A descending sort puts "video" before "audio", so {"audio","video"} joins to
            // "video,audio".
            std::sort(types.begin(), types.end(), std::greater<>());
            QCOMPARE(types.join(QLatin1Char(',')), it.value());
            // Loose on purpose: a loaded machine drops frames, and the test is
            // about the take, not the recorder's timing.
            const double seconds =
                run(QStringLiteral("ffprobe"),
                    {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", movie})
                    .toDouble();
            QVERIFY2(seconds > 0.5 && seconds < 10.0,
                     qPrintable(it.key() + ": " + QString::number(seconds)));
        }

        QFile manifestFile(take.filePath(QStringLiteral("Take.json")));
        QVERIFY(manifestFile.open(QIODevice::ReadOnly));
        // A missing "cameras" key gives an empty array, which then fails the count of three.
        const QJsonArray cameras =
            QJsonDocument::fromJson(manifestFile.readAll()).object().value("cameras").toArray();
        // One entry per used view, in view order.
        QCOMPARE(cameras.size(), 3);
        QCOMPARE(cameras.at(0).toObject().value("microphone").toString(),
                 QStringLiteral("Test Tone"));
        QCOMPARE(cameras.at(0).toObject().value("source").toString(),
                 QStringLiteral("Test Camera 1"));
        QCOMPARE(cameras.at(1).toObject().value("microphone").toString(),
                 QStringLiteral("No audio"));
        QCOMPARE(cameras.at(2).toObject().value("sourceType").toString(), QStringLiteral("screen"));
        QCOMPARE(cameras.at(2).toObject().value("file").toString(), QStringLiteral("Screen.mov"));

        const QStringList log = logTexts(take.filePath(QStringLiteral("RecordingLog.txt")));
        // More than nine lines: the five opening lines plus at least the stop line and each view's
        // recording, ended and saved lines.
        QVERIFY(log.size() > 9);
        // The header, the take line, then one line per view in view order, each naming the source,
        // resolution and file.
        QCOMPARE(
            log.mid(0, 5),
            (QStringList{"Orvendel 9.9 recording log",
                         "Take created. No app duration limit is set. Stable preview grid enabled.",
                         "Host: Test Camera 1; resolution 720p; file Host.mov",
                         "Wide: Test Camera 2; resolution 720p; file Wide.mov",
                         "Screen: " + screen.name + "; resolution 720p; file Screen.mov"}));
        // indexOf gives -1 for a missing line, which fails every ordering check below.
        const qsizetype stopLine = log.indexOf(QStringLiteral("User pressed Stop recording."));
        QVERIFY(stopLine > 0);
        for (const QString view : {"Host", "Wide", "Screen"}) {
            // Each view starts recording after the five opening lines and before Stop; its capture
            // ends after Stop, and it is saved after that.
            const qsizetype recording = log.indexOf(view + QStringLiteral(": Recording"));
            QVERIFY2(recording > 4 && recording < stopLine, qPrintable(view));
            // The anchored pattern requires some reason after "Capture ended: ".
            const qsizetype ended =
                log.indexOf(QRegularExpression("^" + view + ": Capture ended: .+$"));
            const qsizetype saved =
                log.indexOf(view + QStringLiteral(": Saved: ") + view + QStringLiteral(".mov"));
            QVERIFY2(ended > stopLine && saved > ended, qPrintable(log.join('\n')));
        }
        QCOMPARE(log.last(), QStringLiteral("All perspective files saved."));

        // Closing the previews must bring the studio back to idle within 30 s.
        studio.closePreviews();
        QTRY_COMPARE_WITH_TIMEOUT(studio.phaseName(), QStringLiteral("idle"), 30000);
        QCOMPARE(studio.message(),
                 QStringLiteral("Change your selections or open previews again."));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTake)
#include "tst_take.moc"
