// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Helper of tst_crash_safety and tst_interrupted_files: records from test
// cameras (and the screen when there is one) into the folder given as the
// first argument until it is killed. With "--cameras-with-sound" second, it
// records two test cameras, each with its own tone. Prints "started" when it
// asks for the files and "recording" once every file has started.
#include "capacity/encoder_choice.h"
#include "capture/camera_recorder.h"
#include "capture/gst_media_platform.h"
#include "devices/test_sources.h"
#include "devices/x11_displays.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace orvendel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    GstMediaPlatform platform(GstMediaPlatform::Options{true});

    struct Source
    {
        CaptureDevicePtr camera;
        std::optional<quint32> screen;
        CaptureDevicePtr microphone;
        QString name;
    };
    // Two perspectives: a camera with a microphone, and the screen (or a
    // second camera without one).
    std::vector<Source> sources = {
        {testCameras().at(0), std::nullopt, testMicrophones().at(0),
         QStringLiteral("camera-1.mov")},
    };
    const bool camerasWithSound =
        argc > 2 && QByteArray(argv[2]) == QByteArrayLiteral("--cameras-with-sound");
    if (camerasWithSound)
        sources.push_back({testCameras().at(1), std::nullopt, testMicrophones().at(1),
                           QStringLiteral("camera-2.mov")});
    else if (const auto displays = x11Displays(); !displays.isEmpty())
        sources.push_back(
            {nullptr, displays.first().displayID, nullptr, QStringLiteral("screen.mov")});
    else
        sources.push_back(
            {testCameras().at(1), std::nullopt, nullptr, QStringLiteral("camera-2.mov")});

    std::vector<std::shared_ptr<CameraRecorder>> recorders;
    std::vector<bool> usable(sources.size(), false);
    int answered = 0;
    int writing = 0;
    int recording = 0;
    const int count = int(sources.size());
    const auto startAll = [&] {
        for (size_t i = 0; i < recorders.size(); ++i)
            writing += usable[i];
        if (writing == 0) {
            QCoreApplication::exit(3);
            return;
        }
        std::printf("started\n");
        std::fflush(stdout);
        // As the studio sets up a take's files before anything is measured.
        const QSize size = targetSize(RecordingResolution::hd720);
        const QList<EncoderSettings> encoders = chooseEncoderSettings(
            h264Encoder(),
            QList<CapacityView>(writing, {take::resolutionLabel(size), size, take::frameRate}),
            std::nullopt, std::max(1, QThread::idealThreadCount()));
        for (size_t i = 0, file = 0; i < recorders.size(); ++i) {
            if (usable[i])
                recorders[i]->record(folder.filePath(sources[i].name), encoders.at(file++));
        }
    };
    for (int i = 0; i < count; ++i) {
        auto recorder = std::make_shared<CameraRecorder>(i, &platform);
        QObject::connect(recorder.get(), &Recorder::eventReported, recorder.get(),
                         [&](int, const RecorderEvent &event) {
                             if (event.kind == RecorderEvent::Kind::recording &&
                                 ++recording == writing) {
                                 std::printf("recording %d\n", writing);
                                 std::fflush(stdout);
                             }
                         });
        recorders.push_back(recorder);
        const Source &s = sources[size_t(i)];
        recorder->prepare(s.camera, s.screen, s.microphone, RecordingResolution::hd720,
                          [&, i](std::optional<QString> error) {
                              // A display server too busy to answer in time
                              // leaves the screen out; the cameras still count.
                              if (error)
                                  std::fprintf(stderr, "%s not prepared: %s\n",
                                               qPrintable(sources[size_t(i)].name),
                                               qPrintable(*error));
                              usable[size_t(i)] = !error;
                              if (++answered == count)
                                  startAll();
                          });
    }
    return app.exec();
}
