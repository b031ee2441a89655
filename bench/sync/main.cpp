// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Sync measured on the pictures and the sound: records one take of the four
// test cameras (the first two with a test tone) through Studio, as
// `orvendel record` does, then reads only the finished files. Every test
// camera flashes white for one picture at each whole second of the shared
// capture clock and every test tone beeps at the same instants; each flash
// and beep is placed on the take's timeline (the file's start timecode plus
// its time in the file).
//
//   bench_sync [seconds]            record a take (default 20 s) and measure it
//   bench_sync --files a.mov ...    measure finished files only
//
// Prints per file the sound-to-picture offset (mean, worst, drift from the
// first mark to the last) and per mark the spread of the flash across the
// files, in frames, against the goals. Exit status 0 when every goal is met.
#include "app/application_services.h"
#include "app/command_line.h"
#include "app/headless_recording.h"
#include "media/gst_handles.h"
#include "movie_marks.h"
#include "studio/studio.h"
#include "support/scene_fixture.h"
#include "sync_figures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace orvendel;

namespace {

// Four test cameras at 720p, the first two with a test tone each.
QString writeScene(const QString &folder)
{
    const QJsonArray perspectives{
        scenePerspective("Camera 1", "test:camera-1", "test:tone"),
        scenePerspective("Camera 2", "test:camera-2", "test:tone-2"),
        scenePerspective("Camera 3", "test:camera-3", ""),
        scenePerspective("Camera 4", "test:camera-4", ""),
        scenePerspective("", "", ""),
    };
    return writeSceneFile(folder + QStringLiteral("/Sync.json"), folder, perspectives);
}

// Records the take as the command line does; the take folder, or empty.
QString recordTake(const QString &folder, double seconds, QTextStream &out)
{
    CommandLine line;
    line.mode = CommandLine::Mode::record;
    line.testSources = true;
    line.scenePath = writeScene(folder);
    line.seconds = seconds;
    line.destination = folder;
    if (line.scenePath.isEmpty())
        return {};

    ApplicationServices services = ApplicationServices::create(true, false);
    auto studio = std::make_unique<Studio>(services.studioServices());
    QString log;
    QTextStream logStream(&log);
    HeadlessRecording run(studio.get(), line, logStream, out);
    bool finished = false;
    int status = HeadlessRecording::couldNotStart;
    QObject::connect(&run, &HeadlessRecording::finished, [&](int s) {
        status = s;
        finished = true;
    });
    run.start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    logStream.flush();
    const QStringList lines = log.split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        if (text.startsWith(QStringLiteral("Take folder: ")))
            return status == HeadlessRecording::allSaved ? text.mid(13) : QString();
    }
    out << log;
    return {};
}

int measure(const QStringList &files, double seconds, QTextStream &out)
{
    QList<MovieMarks> movies;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files)
        movies.append(findMovieMarks(file));
    out << "decoded " << files.size() << " files in " << timer.elapsed() << " ms" << Qt::endl;
    const SyncFigures figures = measureSync(movies);
    // Nearly every second of the take must show its mark in every file.
    SyncGoals goals;
    goals.minimumMarks = std::max(3, int(seconds) - 3);
    goals.minimumPairs = goals.minimumMarks;
    out << describe(figures, goals);
    out.flush();
    return missedGoals(figures, goals).isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvendel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVENDEL_VERSION));
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("orvendel.*.info=false\n"
                                                        "orvendel.*.debug=false"));
    ensureGstreamer();
    QTextStream out(stdout);

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--files"))
        return measure(arguments.mid(1), 0, out);

    const double seconds = arguments.isEmpty() ? 20 : arguments.first().toDouble();
    if (seconds < 3) {
        std::fprintf(stderr, "usage: bench_sync [seconds >= 3] | --files a.mov ...\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        return 2;
    out << "recording " << seconds << " s of four test cameras (two with a tone)..." << Qt::endl;
    const QString take = recordTake(folder.path(), seconds, out);
    if (take.isEmpty()) {
        out << "the take did not finish cleanly" << Qt::endl;
        return 2;
    }
    QStringList files;
    for (const QString &name : QDir(take).entryList({"*.mov"}, QDir::Files, QDir::Name))
        files.append(QDir(take).filePath(name));
    const int status = measure(files, seconds, out);
    QFile log(QDir(take).filePath(QStringLiteral("RecordingLog.txt")));
    if (log.open(QIODevice::ReadOnly))
        out << "\nRecordingLog.txt:\n" << log.readAll();
    return status;
}
