// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which part of a capture session a bus message belongs to: the device being
// opened, the file being written, or the session (starting or running).
// Real pipelines on synthetic sources.
#include "capture/gst_capture_session.h"
#include "devices/gst_capture_device.h"
#include "devices/test_sources.h"
#include "media/gst_element_maker.h"
#include "support/file_encoder.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <optional>

using namespace orvendel;

namespace {

// A camera made of a launch description, for sources that fail on purpose.
class LaunchCamera : public GstCaptureDevice
{
public:
    explicit LaunchCamera(QByteArray description) : m_description(std::move(description)) {}
    QString uniqueID() const override { return QStringLiteral("test:launch"); }
    QString localizedName() const override { return QStringLiteral("Launch Camera"); }
    MediaType mediaType() const override { return MediaType::video; }
    Result<GstElementPtr> createElement() const override
    {
        GError *raw = nullptr;
        GstElement *bin = gst_parse_bin_from_description(m_description.constData(), TRUE, &raw);
        GErrorPtr parseError(raw);
        if (!bin)
            return CaptureFailure{QString::fromUtf8(parseError ? parseError->message : "no bin")};
        return GstElementPtr(static_cast<GstElement *>(gst_object_ref_sink(bin)));
    }
    GstCapsPtr capabilities() const override { return GstCapsPtr(gst_caps_new_empty()); }

private:
    QByteArray m_description;
};

// The lines the capture log got while alive.
class LogCapture
{
public:
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { s_lines << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

void postError(GstElement *from, const char *text)
{
    GError *error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, text);
    gst_element_post_message(from, gst_message_new_error(GST_OBJECT(from), error, "posted"));
    g_error_free(error);
}

struct Runtime
{
    int reports = 0;
    std::optional<PlatformError> last;
};

std::unique_ptr<GstCaptureSession> configured(const CaptureDevicePtr &camera, Runtime *runtime)
{
    auto session = std::make_unique<GstCaptureSession>(7);
    if (session->createCameraInput(camera) || !session->addPictureInput() ||
        !session->addMovieOutput() || !session->setRecordingResolution(RecordingResolution::hd720))
        return nullptr;
    session->setRuntimeErrorHandler([runtime](std::optional<PlatformError> error) {
        ++runtime->reports;
        runtime->last = std::move(error);
    });
    return session;
}

} // namespace

class TestSessionBusFilters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ensureGstreamer(); }

    // A device that refuses to open answers with its own error, read from
    // the bus while it is opened.
    void openingDeviceError()
    {
        GstCaptureSession session(7);
        if (!elementAvailable("v4l2src"))
            QSKIP("v4l2src is not installed");
        // Opens its device on the way to READY.
        const auto camera = std::make_shared<LaunchCamera>(
            "v4l2src device=/nonexistent/orvendel-camera ! fakesink");
        const std::optional<PlatformError> error = session.createCameraInput(camera);
        QVERIFY(error);
        QCOMPARE(error->kind, PlatformError::Kind::gstreamer);
        QVERIFY(error->reported);
        QCOMPARE(error->reported->domain, QStringLiteral("gst-resource-error-quark"));
        QVERIFY2(error->message.contains(QLatin1String("/nonexistent/")),
                 qPrintable(error->description));
        // As GStreamer reports it: the element, the code's name, the debug detail.
        QVERIFY2(!error->reported->element.isEmpty() && !error->reported->codeName.isEmpty() &&
                     !error->reported->debug.isEmpty(),
                 qPrintable(error->description));
        QVERIFY2(error->description.startsWith(error->message + QStringLiteral(" [element ")),
                 qPrintable(error->description));
    }

    // An error while starting is the start's: told as why it did not start,
    // never as a runtime failure.
    void errorWhileStarting()
    {
        Runtime runtime;
        // Fails on its first picture, before it reaches the session.
        auto session = configured(
            std::make_shared<LaunchCamera>("videotestsrc is-live=true ! "
                                           "video/x-raw, format=(string)I420, width=(int)1280, "
                                           "height=(int)720, framerate=(fraction)30/1 ! "
                                           "identity error-after=1"),
            &runtime);
        QVERIFY(session);
        {
            LogCapture log;
            session->startRunning();
            QVERIFY(!session->isRunning());
            const QStringList lines = log.lines().filter(QStringLiteral("did not start:"));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(QLatin1String("gst-core-error-quark code")),
                     qPrintable(lines.first()));
        }
        session->stopRunning();
        QCoreApplication::processEvents();
        QCOMPARE(runtime.reports, 0);
    }

    // Errors while running: the first is told once, on the main thread.
    void errorWhileRunningToldOnce()
    {
        Runtime runtime;
        auto session = configured(testCameras().first(), &runtime);
        QVERIFY(session);
        session->startRunning();
        QVERIFY(session->isRunning());
        GstHandle<GstElement> tee(gst_bin_get_by_name(GST_BIN(session->pipeline()), "video-tee"));
        QVERIFY(tee);
        postError(tee.get(), "first failure");
        postError(tee.get(), "second failure");
        QTRY_COMPARE(runtime.reports, 1);
        // Every message read, every report delivered.
        session->stopRunning();
        QCoreApplication::processEvents();
        QCOMPARE(runtime.reports, 1);
        QVERIFY(runtime.last);
        QCOMPARE(runtime.last->message, QStringLiteral("first failure"));
    }

    // An error inside the file's branch ends that file only: the session
    // runs on and writes the next file.
    void branchErrorEndsFileOnly()
    {
        QTemporaryDir dir;
        Runtime runtime;
        auto session = configured(testCameras().first(), &runtime);
        QVERIFY(session);
        session->startRunning();
        QVERIFY(session->isRunning());

        struct File
        {
            std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>();
            bool finished = false;
            std::optional<PlatformError> error;
        };
        const auto record = [&session](const QString &path, File *file) {
            CaptureSession::RecordingDelegate delegate;
            delegate.didStart = [started = file->started] {
                *started = true;
            };
            delegate.didFinish = [file](std::optional<PlatformError> error) {
                file->finished = true;
                file->error = std::move(error);
            };
            session->startRecording(path, test::unmeasuredFileEncoder(), std::move(delegate));
        };

        File first;
        record(dir.filePath(QStringLiteral("first.mov")), &first);
        QTRY_VERIFY(first.started->load());
        GstHandle<GstElement> mux(gst_bin_get_by_name(GST_BIN(session->pipeline()), "mux"));
        QVERIFY(mux);
        postError(mux.get(), "disk went away");
        QTRY_VERIFY(first.finished);
        QVERIFY(first.error);
        QCOMPARE(first.error->message, QStringLiteral("disk went away"));
        QVERIFY(!session->isRecording());
        QVERIFY(session->isRunning());

        File second;
        record(dir.filePath(QStringLiteral("second.mov")), &second);
        QTRY_VERIFY(second.started->load());
        session->stopRecording();
        QTRY_VERIFY(second.finished);
        QVERIFY2(!second.error, qPrintable(second.error ? second.error->description : QString()));

        session->stopRunning();
        QCoreApplication::processEvents();
        QCOMPARE(runtime.reports, 0);
    }
};

QTEST_GUILESS_MAIN(TestSessionBusFilters)
#include "tst_session_bus_filters.moc"
