// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// One portal request against a made-up portal on a private session bus: the
// Response wherever it falls around the call's reply, Responses from others
// ignored, a failed call, a portal leaving, and closing before and after the
// portal answered.
#include "platform/portal_request.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace orvendel;

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString testInterface = QStringLiteral("org.orvendel.TestPortal");

// How the made-up portal answers Ask.
enum class Mode {
    respondFirst,  // the Response, then the reply
    replyFirst,    // the reply, then the Response
    impostorFirst, // someone else's Response on our path, then the portal's
    ownPath,       // a path of its own (no handle_token), answered before the reply
    error,         // a D-Bus error
    leave,         // the reply, then the portal leaves the bus
    hold,          // the reply only: the request stays open
    holdOwnPath,   // the same on a path of its own
};

// Everything under the portal's path, in the order it arrives: Ask on the
// portal's object and Close on request objects.
class MadeUpPortal : public QDBusVirtualObject
{
public:
    Mode mode = Mode::replyFirst;
    uint code = 0;
    QDBusConnection impostor{QString()};

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &bus) override
    {
        if (message.member() == QLatin1String("Close")) {
            const QMutexLocker lock(&m_mutex);
            m_closed << message.path();
            bus.send(message.createReply());
            return true;
        }
        if (message.member() != QLatin1String("Ask") || message.path() != portalPath)
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                       options.value(QStringLiteral("handle_token")).toString();
        {
            const QMutexLocker lock(&m_mutex);
            m_expected = path;
        }
        if (mode == Mode::ownPath || mode == Mode::holdOwnPath)
            path = portalPath + QStringLiteral("/request/") + sender + QStringLiteral("/own");
        const QDBusMessage reply = message.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        const auto respond = [&path](QDBusConnection from, uint code, const QString &who) {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QString::fromLatin1(portalRequestInterface), QStringLiteral("Response"));
            signal << code << QVariantMap{{QStringLiteral("who"), who}};
            from.send(signal);
        };
        switch (mode) {
        case Mode::respondFirst:
        case Mode::ownPath:
            respond(bus, code, QStringLiteral("portal"));
            bus.send(reply);
            break;
        case Mode::replyFirst:
            bus.send(reply);
            respond(bus, code, QStringLiteral("portal"));
            break;
        case Mode::impostorFirst:
            respond(impostor, 0, QStringLiteral("impostor"));
            // A round trip to the bus: the impostor's signal is out before
            // the portal's answer.
            impostor.interface()->isServiceRegistered(QStringLiteral("org.orvendel.None"));
            bus.send(reply);
            respond(bus, code, QStringLiteral("portal"));
            break;
        case Mode::error:
            bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                              QStringLiteral("no")));
            break;
        case Mode::leave:
            bus.send(reply);
            QDBusConnection(bus).unregisterService(QString::fromLatin1(portalService));
            break;
        case Mode::hold:
        case Mode::holdOwnPath:
            bus.send(reply);
            break;
        }
        return true;
    }

    QStringList closed() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_closed;
    }
    QString expected() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_expected;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_closed;
    QString m_expected;
};

// Runs fn inside an event loop, as the application's calls are.
void inLoop(const std::function<void()> &fn)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        fn();
        loop.quit();
    });
    loop.exec();
}

// Runs event loops until done says so or the time is up, as the application
// does: closing inside a loop does not wait for the portal, which here
// answers on this same thread.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

Q_DECLARE_METATYPE(Mode)

class TestPortalRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_daemon.waitForReadyRead(5000));
        m_address = QString::fromLatin1(m_daemon.readLine().trimmed());
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    void init()
    {
        ++m_round;
        m_portal = std::make_unique<MadeUpPortal>();
        m_portal->impostor = joinBus(QStringLiteral("impostor"));
        QDBusConnection portalBus = joinBus(QStringLiteral("portal"));
        QVERIFY(portalBus.registerService(QString::fromLatin1(portalService)));
        QVERIFY(
            portalBus.registerVirtualObject(portalPath, m_portal.get(), QDBusConnection::SubPath));
        QVERIFY(joinBus(QStringLiteral("client")).isConnected());
    }

    void cleanup()
    {
        for (const char *name : {"client", "portal", "impostor"})
            QDBusConnection::disconnectFromBus(busName(QString::fromLatin1(name)));
        m_portal.reset();
    }

    // The handle token is a valid path element and differs every time; the
    // request's path is the one the portal forms from our unique name.
    void tokensAndPaths_data()
    {
        QTest::addColumn<QString>("uniqueName");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("path");
        QTest::newRow("dots") << ":1.42"
                              << "orvendel1_0a" << portalPath + "/request/1_42/orvendel1_0a";
        QTest::newRow("long") << ":12.3456"
                              << "t" << portalPath + "/request/12_3456/t";
    }
    void tokensAndPaths()
    {
        QFETCH(QString, uniqueName);
        QFETCH(QString, token);
        QFETCH(QString, path);
        QCOMPARE(portalRequestPath(uniqueName, token), path);

        static const QRegularExpression element(QStringLiteral("^[A-Za-z0-9_]+$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString fresh = newPortalToken();
            QVERIFY2(element.match(fresh).hasMatch(), qPrintable(fresh));
            QVERIFY2(!seen.contains(fresh), qPrintable(fresh));
            seen.insert(fresh);
        }
    }

    // Wherever the Response falls, the portal's own is the one reported.
    void responses_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<uint>("code");
        QTest::newRow("before the reply") << Mode::respondFirst << 0u;
        QTest::newRow("after the reply") << Mode::replyFirst << 0u;
        QTest::newRow("cancelled") << Mode::replyFirst << 1u;
        QTest::newRow("ended") << Mode::respondFirst << 2u;
        QTest::newRow("impostor first") << Mode::impostorFirst << 1u;
        QTest::newRow("own path") << Mode::ownPath << 0u;
    }
    void responses()
    {
        QFETCH(Mode, mode);
        QFETCH(uint, code);
        m_portal->mode = mode;
        m_portal->code = code;
        PortalRequest request(client());
        QSignalSpy accepted(&request, &PortalRequest::accepted);
        QSignalSpy finished(&request, &PortalRequest::finished);
        request.call(testInterface, QStringLiteral("Ask"), {}, {});
        const QString predicted = request.path();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(m_portal->expected(), predicted);
        QCOMPARE(accepted.count(), 1);
        const auto response = finished.constFirst().constFirst().value<PortalResponse>();
        QVERIFY(response.code);
        QCOMPARE(*response.code, code);
        QCOMPARE(response.results.value(QStringLiteral("who")).toString(),
                 QStringLiteral("portal"));
        QCOMPARE(response.failure().isEmpty(), code == PortalResponse::success);
        if (mode == Mode::ownPath)
            QVERIFY(request.path().endsWith(QLatin1String("/own")));
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
    }

    // No Response: the call's error, or the portal leaving the bus.
    void noResponse_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("errorName");
        QTest::addColumn<bool>("gone");
        QTest::newRow("error") << Mode::error << "org.freedesktop.portal.Error.Failed" << false;
        QTest::newRow("portal leaves") << Mode::leave << "" << true;
    }
    void noResponse()
    {
        QFETCH(Mode, mode);
        QFETCH(QString, errorName);
        QFETCH(bool, gone);
        m_portal->mode = mode;
        PortalRequest request(client());
        QSignalSpy finished(&request, &PortalRequest::finished);
        request.call(testInterface, QStringLiteral("Ask"), {}, {});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        const auto response = finished.constFirst().constFirst().value<PortalResponse>();
        QVERIFY(!response.code);
        QCOMPARE(response.errorName, errorName);
        QCOMPARE(response.portalGone, gone);
        QVERIFY(!response.failure().isEmpty());
    }

    // Closing takes the request down where the portal has it, and nothing is
    // reported after; a request answered and done is not closed again.
    void close_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("waitForReply");
        QTest::addColumn<bool>("heldUntilClosed");
        QTest::addColumn<QString>("closedTail"); // the end of the path the portal saw closed
        QTest::newRow("dialog up") << Mode::hold << true << false << "expected";
        QTest::newRow("before the reply") << Mode::hold << false << false << "expected";
        QTest::newRow("before the reply, own path")
            << Mode::holdOwnPath << false << false << "/own";
        QTest::newRow("answered") << Mode::replyFirst << true << false << "";
        QTest::newRow("held after success") << Mode::replyFirst << true << true << "expected";
    }
    void close()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, waitForReply);
        QFETCH(bool, heldUntilClosed);
        QFETCH(QString, closedTail);
        m_portal->mode = mode;
        PortalRequest request(client());
        request.setHeldUntilClosed(heldUntilClosed);
        QSignalSpy accepted(&request, &PortalRequest::accepted);
        QSignalSpy finished(&request, &PortalRequest::finished);
        int reported = 0;
        if (waitForReply) {
            inLoop([&] { request.call(testInterface, QStringLiteral("Ask"), {}, {}); });
            QTRY_COMPARE_WITH_TIMEOUT(accepted.count(), 1, 5000);
            if (mode == Mode::replyFirst)
                QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
            reported = int(accepted.count() + finished.count());
            inLoop([&] { request.close(); });
        } else {
            inLoop([&] {
                request.call(testInterface, QStringLiteral("Ask"), {}, {});
                request.close();
            });
        }
        const QString wanted =
            closedTail == QLatin1String("expected") ? m_portal->expected() : closedTail;
        const auto wasClosed = [this, &wanted] {
            const QStringList closed = m_portal->closed();
            return std::any_of(closed.cbegin(), closed.cend(),
                               [&wanted](const QString &path) { return path.endsWith(wanted); });
        };
        if (closedTail.isEmpty()) {
            spinUntil([] { return false; }, 300);
            QVERIFY2(m_portal->closed().isEmpty(), qPrintable(m_portal->closed().join(' ')));
        } else {
            QVERIFY2(spinUntil(wasClosed, 3000), qPrintable(m_portal->closed().join(' ')));
        }
        spinUntil([] { return false; }, 100);
        QCOMPARE(int(accepted.count() + finished.count()), reported);
    }

private:
    QString busName(const QString &role) const
    {
        return QStringLiteral("portal-test-%1-%2").arg(role).arg(m_round);
    }
    QDBusConnection joinBus(const QString &role)
    {
        return QDBusConnection::connectToBus(m_address, busName(role));
    }
    QDBusConnection client() const { return QDBusConnection(busName(QStringLiteral("client"))); }

    QProcess m_daemon;
    QString m_address;
    int m_round = 0;
    std::unique_ptr<MadeUpPortal> m_portal;
};

QTEST_GUILESS_MAIN(TestPortalRequest)
#include "tst_portal_request.moc"
