// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Shared by the Wayland tests: running inside the private media session of
// pipewire_session.sh, the portal stand-in, a fake compositor, and reading
// pictures from a PipeWire node.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace orvendel::waylandtest {

inline QString sourceDir()
{
    return QStringLiteral(ORVENDEL_WAYLAND_TEST_DIR);
}

inline QString helper(const char *name)
{
    return QStringLiteral(ORVENDEL_BINARY_DIR "/tests/") + QString::fromLatin1(name);
}

// Runs the test object inside the private session: the first run re-executes
// this program under pipewire_session.sh, which starts the session bus,
// PipeWire, WirePlumber and the pattern node, and ends them by process ID.
template <typename Test> int runInSession(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("ORVENDEL_TEST_PIPEWIRE") &&
        qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP")) {
        char rundir[] = "/tmp/orvendel-wl-XXXXXX";
        if (!mkdtemp(rundir)) {
            perror("mkdtemp");
            return 1;
        }
        const QByteArray script =
            (sourceDir() + QStringLiteral("/pipewire_session.sh")).toLocal8Bit();
        const QByteArray producer = helper("pattern_producer").toLocal8Bit();
        std::vector<char *> args{const_cast<char *>(script.constData()), rundir,
                                 const_cast<char *>(producer.constData()),
                                 const_cast<char *>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        perror("execv pipewire_session.sh");
        return 1;
    }
    QCoreApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

// QSKIP unless the private session is up.
#define ORVENDEL_REQUIRE_SESSION()                                                                 \
    do {                                                                                           \
        if (!qEnvironmentVariableIsEmpty("ORVENDEL_TEST_SESSION_SKIP"))                            \
            QSKIP(qPrintable(qEnvironmentVariable("ORVENDEL_TEST_SESSION_SKIP")));                 \
    } while (false)

inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Outside an event loop, objects given to deleteLater wait for this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

// The portal stand-in (portal_standin.py, or another portal script of this
// folder), one per test case.
class PortalStandIn
{
public:
    ~PortalStandIn() { stop(); }

    bool start(const QStringList &arguments,
               const QString &script = QStringLiteral("portal_standin.py"))
    {
        m_journal = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                        .filePath(QStringLiteral("portal-journal-%1").arg(++s_count));
        QFile::remove(m_journal);
        QStringList args{sourceDir() + QLatin1Char('/') + script, QStringLiteral("--journal"),
                         m_journal};
        args += arguments;
        // Debian's python3, which has the dbus and gi modules.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_process.waitForStarted(5000))
            return false;
        return waitUntil(
                   [this] {
                       return m_process.canReadLine() || m_process.state() != QProcess::Running;
                   },
                   10000) &&
               m_process.readLine().trimmed() == "ready";
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    // As if the user stopped sharing from the system's indicator.
    void endStreams() { ::kill(pid_t(m_process.processId()), SIGUSR1); }

    QList<QJsonObject> journal() const
    {
        QList<QJsonObject> entries;
        QFile file(m_journal);
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        while (!file.atEnd())
            entries.append(QJsonDocument::fromJson(file.readLine()).object());
        return entries;
    }

    int count(const QString &key, const QString &value) const
    {
        int n = 0;
        for (const QJsonObject &entry : journal())
            n += entry.value(key).toString() == value;
        return n;
    }

private:
    static inline int s_count = 0;
    QProcess m_process;
    QString m_journal;
};

// The fake compositor (fake_outputs_compositor), publishing the given outputs.
class FakeCompositor
{
public:
    ~FakeCompositor()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

    bool start(const QString &socket, const QStringList &outputs)
    {
        m_process.start(helper("fake_outputs_compositor"), QStringList{socket} + outputs);
        return m_process.waitForStarted(5000) && m_process.waitForReadyRead(5000) &&
               m_process.readLine().trimmed() == "ready";
    }

private:
    QProcess m_process;
};

struct GstUnref
{
    void operator()(GstElement *e) const { gst_object_unref(e); }
    void operator()(GstSample *s) const { gst_sample_unref(s); }
};

// Pictures pulled straight from a PipeWire node, as RGB images.
class NodeReader
{
public:
    // fd < 0: the session's own PipeWire connection.
    bool open(int fd, quint32 node)
    {
        gst_init(nullptr, nullptr);
        GstElement *source = gst_element_factory_make("pipewiresrc", nullptr);
        if (!source)
            return false;
        GstStructure *props =
            gst_structure_new("props", "media.type", G_TYPE_STRING, "Video", nullptr);
        g_object_set(source, "path", QByteArray::number(node).constData(), "stream-properties",
                     props, nullptr);
        gst_structure_free(props);
        if (fd >= 0)
            g_object_set(source, "fd", fd, nullptr);
        return open(source);
    }

    // Adds the source element to the reader's pipeline, which takes a
    // floating reference or adds one of its own.
    bool open(GstElement *source)
    {
        gst_init(nullptr, nullptr);
        if (!source)
            return false;
        m_pipeline.reset(gst_pipeline_new(nullptr));
        GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement *sink = gst_element_factory_make("appsink", "sink");
        GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGB");
        g_object_set(sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        gst_bin_add_many(GST_BIN(m_pipeline.get()), source, convert, sink, nullptr);
        if (!gst_element_link_many(source, convert, sink, nullptr))
            return false;
        m_sink.reset(GST_ELEMENT(gst_object_ref(sink)));
        return gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) !=
               GST_STATE_CHANGE_FAILURE;
    }

    ~NodeReader()
    {
        if (m_pipeline)
            gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }

    QImage pull(int timeoutMs = 5000)
    {
        std::unique_ptr<GstSample, GstUnref> sample(gst_app_sink_try_pull_sample(
            GST_APP_SINK(m_sink.get()), GstClockTime(timeoutMs) * GST_MSECOND));
        if (!sample)
            return {};
        GstCaps *caps = gst_sample_get_caps(sample.get());
        const GstStructure *s = gst_caps_get_structure(caps, 0);
        int width = 0, height = 0;
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return {};
        const int stride = GST_ROUND_UP_4(width * 3);
        QImage image(map.data, width, height, stride, QImage::Format_RGB888);
        QImage copy = image.copy();
        gst_buffer_unmap(buffer, &map);
        return copy;
    }

private:
    std::unique_ptr<GstElement, GstUnref> m_pipeline;
    std::unique_ptr<GstElement, GstUnref> m_sink;
};

// Mean luma (0 to 255) of a picture.
inline double meanLuma(const QImage &image)
{
    if (image.isNull())
        return 0;
    double sum = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); y += 4) {
        for (int x = 0; x < rgb.width(); x += 4) {
            const QRgb p = rgb.pixel(x, y);
            sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        }
    }
    return sum / (((rgb.height() + 3) / 4) * ((rgb.width() + 3) / 4));
}

// The column of the pattern's moving bar in a row below the counter block:
// the first bright pixel.
inline int barColumn(const QImage &image)
{
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        if (qGreen(image.pixel(x, y)) > 180 && qBlue(image.pixel(x, y)) < 120)
            return x;
    }
    return -1;
}

} // namespace orvendel::waylandtest
