// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The idle inhibitor's log names the bus that is missing: with a session bus
// whose portal offers no inhibitor and no system bus, it does not claim that
// there is no session bus.
#include "app/idle_inhibitor.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QTest>

using namespace orvendel;

namespace {

QStringList logged;

void keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged << message;
}

} // namespace

class TestIdleInhibitorBuses : public QObject
{
    Q_OBJECT

private slots:
    void sessionBusWithoutInhibitorIsNotNoBus()
    {
        // A private session bus with nothing on it, and no system bus; set
        // before the process first uses either.
        QProcess daemon;
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(daemon.waitForReadyRead(5000));
        const QByteArray address = daemon.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvendel-test-bus");

        QLoggingCategory::setFilterRules(QStringLiteral("orvendel.*.info=true"));
        const auto previous = qInstallMessageHandler(keep);
        {
            IdleInhibitor inhibitor(QStringLiteral("test"));
            QTRY_VERIFY_WITH_TIMEOUT(
                logged.filter(QStringLiteral("running without an idle inhibitor")).size() == 1,
                10000);
            QVERIFY(!inhibitor.held());
        }
        qInstallMessageHandler(previous);
        const QStringList lines =
            logged.filter(QStringLiteral("running without an idle inhibitor"));
        QVERIFY2(!lines.constFirst().contains(QStringLiteral("No D-Bus session")),
                 qPrintable(lines.constFirst()));
        QVERIFY2(lines.constFirst().contains(QStringLiteral("no D-Bus system bus")),
                 qPrintable(lines.constFirst()));
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

QTEST_MAIN(TestIdleInhibitorBuses)
#include "tst_idle_inhibitor_buses.moc"
