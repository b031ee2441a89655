// The capture layer's one error: the kind the recorder acts on, and the
// texts that reach take logs and the window, exactly as users have read them.
#include "capture/media_types.h"

#include <QTest>

using namespace orvendel;

Q_DECLARE_METATYPE(orvendel::PlatformError::Kind)

class TestPlatformError : public QObject
{
    Q_OBJECT

private slots:
    void sessionErrors_data()
    {
        QTest::addColumn<PlatformError::Kind>("kind");
        QTest::addColumn<int>("code");
        using Kind = PlatformError::Kind;
        QTest::newRow("format changed") << Kind::formatChanged << -11806;
        QTest::newRow("no media written") << Kind::noMediaWritten << -11805;
        QTest::newRow("recording failed") << Kind::recordingFailed << -11800;
        QTest::newRow("source failed") << Kind::sourceFailed << -11800;
    }
    void sessionErrors()
    {
        QFETCH(PlatformError::Kind, kind);
        QFETCH(int, code);
        const PlatformError error = PlatformError::session(kind, QStringLiteral("It broke."));
        QCOMPARE(error.kind, kind);
        QCOMPARE(error.domain, QStringLiteral("GStreamerErrorDomain"));
        QCOMPARE(error.code, code);
        QCOMPARE(error.localizedDescription, QStringLiteral("It broke."));
        QCOMPARE(
            error.description,
            QStringLiteral("Error Domain=GStreamerErrorDomain Code=%1 \"It broke.\"").arg(code));
        QVERIFY(!error.recordingSuccessfullyFinished);
    }

    void platformErrors_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("description");
        QTest::newRow("without source")
            << QString() << "Error Domain=gst-resource-error-quark Code=3 \"Could not open.\"";
        QTest::newRow("with source")
            << "camera-1"
            << "Error Domain=gst-resource-error-quark Code=3 \"Could not open.\" (camera-1)";
    }
    void platformErrors()
    {
        QFETCH(QString, source);
        QFETCH(QString, description);
        const PlatformError error =
            PlatformError::fromPlatform(QStringLiteral("gst-resource-error-quark"), 3,
                                        QStringLiteral("Could not open."), source);
        QCOMPARE(error.kind, PlatformError::Kind::platform);
        QCOMPARE(error.description, description);
        QCOMPARE(error.localizedDescription, QStringLiteral("Could not open."));
    }

    void refusal()
    {
        const PlatformError error =
            PlatformError::refusal(QStringLiteral("Recording output is unavailable."));
        QCOMPARE(error.kind, PlatformError::Kind::refused);
        QCOMPARE(error.description, QStringLiteral("Recording output is unavailable."));
        QCOMPARE(error.localizedDescription, QStringLiteral("Recording output is unavailable."));
        QVERIFY(error.domain.isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestPlatformError)
#include "tst_platform_error.moc"
