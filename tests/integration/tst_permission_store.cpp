// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Permission repair against the real permission store: flatpak and
// xdg-permission-store on a private session bus, started here and ended by
// process ID.
#include "app/permission_repair.h"
#include "platform/process_program_runner.h"
#include "support/take_rig.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvendel;
using namespace orvendel::test;

namespace {

const QString reset = QStringLiteral("Permission reset. Reopen Orvendel.");
const QString incomplete = QStringLiteral("Permission reset did not complete");
const QString identifier = QStringLiteral("com.orvendel.tarnwick");

QString flatpak(const QStringList &arguments, int *status = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/flatpak"), arguments);
    process.waitForFinished(30000);
    if (status)
        *status = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class TestPermissionStore : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QByteArray m_previousAddress;
    QTemporaryDir m_data; // the store's database, away from the user's

    // Runs one repair to its last alert; answers "Reset Permission", then
    // "Stay Open".
    QString repair(const PermissionRepair::Service &service)
    {
        TakeRig rig;
        ProcessProgramRunner runner;
        PermissionRepair repair(rig.studio, &rig.dialogs, &runner, identifier, [] {});
        rig.dialogs.alertAnswers = {Dialogs::secondButton, Dialogs::secondButton};
        repair.repair(service);
        QDeadlineTimer deadline(30000);
        while (rig.dialogs.alerts.size() < 2 && !deadline.hasExpired())
            QTest::qWait(20);
        if (rig.dialogs.alerts.size() < 2)
            return QStringLiteral("no answer");
        return rig.dialogs.alerts.at(1).messageText + QLatin1Char('\n') +
               rig.dialogs.alerts.at(1).informativeText;
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/flatpak")))
            QFAIL("flatpak is missing: run scripts/setup");
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // Services the bus starts inherit its environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        m_bus.setProcessEnvironment(env);
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }

    void cleanupTestCase()
    {
        // The store the bus started goes with it.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
        if (m_previousAddress.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    }

    // No application ever saved a camera choice: the tool answers "No entry
    // for camera" with status 1; there is nothing to clear, so it is done.
    void nothingStored()
    {
        int status = 0;
        flatpak({"permission-remove", "devices", "camera", identifier}, &status);
        QCOMPARE(status, 1);
        QVERIFY(repair(PermissionRepair::Service::camera()).startsWith(reset));
    }

    // A saved choice is cleared; others' choices stay.
    void savedChoiceIsCleared()
    {
        int status = -1;
        flatpak({"permission-set", "devices", "microphone", identifier, "no"}, &status);
        QCOMPARE(status, 0);
        flatpak({"permission-set", "devices", "microphone", "org.example.Other", "yes"}, &status);
        QCOMPARE(status, 0);
        const QString ours = "microphone\t" + identifier;
        const QString theirs = QStringLiteral("microphone\torg.example.Other");
        QVERIFY(flatpak({"permissions", "devices"}).contains(ours));

        QVERIFY(repair(PermissionRepair::Service::microphone()).startsWith(reset));
        const QString after = flatpak({"permissions", "devices"});
        QVERIFY2(!after.contains(ours), qPrintable(after));
        QVERIFY2(after.contains(theirs), qPrintable(after));

        // Once the device's table exists, removing again is plain success.
        QVERIFY(repair(PermissionRepair::Service::microphone()).startsWith(reset));
    }

    // No session bus to reach the store: a failure, with the tool's status.
    void storeUnreachable()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvendel-bus");
        const QString answer = repair(PermissionRepair::Service::camera());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY2(answer.startsWith(incomplete + "\nThe system returned status 1."),
                 qPrintable(answer));
    }
};

QTEST_GUILESS_MAIN(TestPermissionStore)
#include "tst_permission_store.moc"
