// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The capture layer's one error: the kind the recorder acts on, and the
// texts that reach take logs and the window: GStreamer's errors as GStreamer
// reports them, the session's own in plain words.
#include "capture/gst_pipeline_errors.h"
#include "capture/media_types.h"
#include "media/gst_element_maker.h"
#include "media/gst_handles.h"

#include <QTest>

using namespace orvendel;

// Registering Kind with the meta-type system lets it be a column type in the data tables below.
Q_DECLARE_METATYPE(orvendel::PlatformError::Kind)

class TestPlatformError : public QObject
{
    Q_OBJECT

private slots:
    // makeElement and gst_message_new_error below need GStreamer started.
    void initTestCase() { gst_init(nullptr, nullptr); }

    // There is one row per session kind, plus refused, which has its own constructor.
    void sessionErrors_data()
    {
        QTest::addColumn<PlatformError::Kind>("kind");
        using Kind = PlatformError::Kind;
        QTest::newRow("format changed") << Kind::formatChanged;
        QTest::newRow("no media written") << Kind::noMediaWritten;
        QTest::newRow("recording failed") << Kind::recordingFailed;
        QTest::newRow("source failed") << Kind::sourceFailed;
        QTest::newRow("refused") << Kind::refused;
    }
    void sessionErrors()
    {
        QFETCH(PlatformError::Kind, kind);
        // refused is built through refusal() and every other kind through session(). Both must
        // keep the text as given, in message and description alike. Neither sets reported or
        // fileComplete.
        const PlatformError error = kind == PlatformError::Kind::refused
                                        ? PlatformError::refusal(QStringLiteral("It broke."))
                                        : PlatformError::session(kind, QStringLiteral("It broke."));
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.message, QStringLiteral("It broke."));
        QCOMPARE(error.description, QStringLiteral("It broke."));
        QVERIFY(!error.reported);
        QVERIFY(!error.fileComplete);
    }

    // What GStreamer reported, in brackets after its message, each part
    // only when it was told.
    void gstreamerErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("codeName");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("debug");
        QTest::addColumn<QString>("description");
        // Empty QString columns stand for parts GStreamer did not give. With none of them present,
        // as in "message only", the description is the bare message with no bracket.
        QTest::newRow("message only") << "Could not open." << QString() << QString() << QString()
                                      << QString() << "Could not open.";
        QTest::newRow("element only") << "Could not open." << QString() << QString() << "camera-1"
                                      << QString() << "Could not open. [element camera-1]";
        // The code passed is always 3, so a domain alone yields "domain code 3". The parenthesised
        // name appears only when codeName is given.
        QTest::newRow("domain outside GStreamer")
            << "Not writable."
            << "g-io-error-quark" << QString() << QString() << QString()
            << "Not writable. [g-io-error-quark code 3]";
        // Parts are joined in a fixed order: element first, then domain with code and name, then
        // "debug:" and its text. They are separated by ", " before the domain and "; " before the
        // debug part. In the "line breaks" row that follows, a break and the spaces after it
        // become one space and the trailing "\r\n" is dropped.
        QTest::newRow("everything")
            << "Could not open."
            << "gst-resource-error-quark"
            << "open-read"
            << "camera-1"
            << "v4l2_calls.c(637): gst_v4l2_open (): /GstPipeline:p/GstV4l2Src:camera-1:"
            << "Could not open. [element camera-1, gst-resource-error-quark code 3 (open-read); "
               "debug: v4l2_calls.c(637): gst_v4l2_open (): /GstPipeline:p/GstV4l2Src:camera-1:]";
        // A take log has one line per entry.
        QTest::newRow("line breaks")
            << "Could not\nopen."
            << "gst-resource-error-quark"
            << "open-read" << QString()
            << "v4l2_calls.c(637): gst_v4l2_open ():\n  system error: busy\r\n"
            << "Could not open. [gst-resource-error-quark code 3 (open-read); "
               "debug: v4l2_calls.c(637): gst_v4l2_open (): system error: busy]";
    }
    void gstreamerErrors()
    {
        QFETCH(QString, message);
        QFETCH(QString, domain);
        QFETCH(QString, codeName);
        QFETCH(QString, element);
        QFETCH(QString, debug);
        QFETCH(QString, description);
        // The code is fixed at 3 for every row, which is why each bracketed domain reads "code 3".
        const PlatformError error = PlatformError::fromGStreamer(message, {.domain = domain,
                                                                           .code = 3,
                                                                           .codeName = codeName,
                                                                           .element = element,
                                                                           .debug = debug});
        QCOMPARE(error.kind, PlatformError::Kind::gstreamer);
        QCOMPARE(error.description, description);
        // The message only has each '\n' turned into a space, so "Could not\nopen." must read
        // "Could not open.". replace works in place, hence the copy.
        QCOMPARE(error.message, QString(message).replace('\n', ' '));
        // reported is set for GStreamer errors and keeps domain and element exactly as given,
        // empty ones included.
        QVERIFY(error.reported);
        QCOMPARE(error.reported->domain, domain);
        QCOMPARE(error.reported->element, element);
    }

    // From the bus message an element posts: the code's name comes from
    // GStreamer's own error domains.
    void fromMessage_data()
    {
        // domain is a key read in fromMessage. "resource" and "stream" select GStreamer's own
        // error domains, for which code 3 is expected to be named "not-found" and
        // "not-implemented". Any other quark gives a description with no code name at all.
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("description");
        QTest::newRow("resource")
            << "resource"
            << "Resource not found. [element camera-1, gst-resource-error-quark code 3 "
               "(not-found); debug: gstv4l2src.c(12): start (): no such device]";
        QTest::newRow("stream") << "stream"
                                << "Resource not found. [element camera-1, gst-stream-error-quark "
                                   "code 3 (not-implemented); debug: gstv4l2src.c(12): start (): "
                                   "no such device]";
        QTest::newRow("elsewhere")
            << "elsewhere"
            << "Resource not found. [element camera-1, orvendel-test-error-quark code 3; "
               "debug: gstv4l2src.c(12): start (): no such device]";
    }
    void fromMessage()
    {
        QFETCH(QString, domain);
        QFETCH(QString, description);
        // The third quark is registered under a test-only name that GStreamer has no code names
        // for.
        const GQuark quark = domain == QLatin1String("resource") ? GST_RESOURCE_ERROR
                             : domain == QLatin1String("stream")
                                 ? GST_STREAM_ERROR
                                 : g_quark_from_static_string("orvendel-test-error-quark");
        // A plain identity element named "camera-1" is the message source, so its name lands in
        // the bracket as the element.
        const GstElementPtr element = makeElement("identity", "camera-1");
        QVERIFY(element);
        GErrorPtr error(g_error_new_literal(quark, 3, "Resource not found."));
        // The debug text carries a line break, which the expected description shows as a single
        // space.
        GstMessagePtr message(gst_message_new_error(GST_OBJECT(element.get()), error.get(),
                                                    "gstv4l2src.c(12): start ():\nno such device"));
        // told.message keeps the GError's text as it is, while only the description gains the
        // bracket.
        const PlatformError told = platformErrorFromMessage(message.get());
        QCOMPARE(told.kind, PlatformError::Kind::gstreamer);
        QCOMPARE(told.message, QStringLiteral("Resource not found."));
        QCOMPARE(told.description, description);
    }

    // A missing GError is said in plain words, with the element.
    void withoutError()
    {
        // Even with a null GError a description is produced, and the element still appears in the
        // usual bracket.
        const PlatformError error = platformError(nullptr, QStringLiteral("mux"));
        QCOMPARE(error.description,
                 QStringLiteral("GStreamer reported an error without details. [element mux]"));
    }
};

// No application object is created, since these tests need only GStreamer.
QTEST_APPLESS_MAIN(TestPlatformError)
#include "tst_platform_error.moc"
