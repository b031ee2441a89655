// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/process_program_runner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace orvendel;

namespace {

// Runs a program on the real runner and waits for its answer.
ProgramRunner::Outcome runToEnd(const QString &program, const QStringList &arguments,
                                const QStringList &environment = {})
{
    ProcessProgramRunner runner;
    std::optional<ProgramRunner::Outcome> answer;
    // The answer may come through the callback after run returns, so the outcome is kept in an
    // optional, and the loop below waits for it.
    runner.run(program, arguments, environment,
               [&](const ProgramRunner::Outcome &outcome) { answer = outcome; });
    QDeadlineTimer deadline(10000);
    // qWait runs the event loop, so the runner's callback can be delivered while this loop polls
    // every 10 ms for up to 10 seconds.
    while (!answer && !deadline.hasExpired())
        QTest::qWait(10);
    ProgramRunner::Outcome timedOut;
    // The value -100 marks a timeout. It differs from the 0 and 1 the tests expect, so
    // missingProgram's check for 0 shows that a real answer arrived.
    timedOut.exitStatus = -100;
    return answer.value_or(timedOut);
}

} // namespace

class TestProgramRunner : public QObject
{
    Q_OBJECT

private slots:
    void exitStatus()
    {
        const auto ok = runToEnd(QStringLiteral("/bin/true"), {});
        QVERIFY(ok.started);
        QVERIFY(!ok.crashed);
        QCOMPARE(ok.exitStatus, 0);

        const auto failed = runToEnd(QStringLiteral("/bin/false"), {});
        QVERIFY(failed.started);
        QCOMPARE(failed.exitStatus, 1);
    }

    void missingProgram()
    {
        const auto outcome = runToEnd(QStringLiteral("/nonexistent/orvendel-tool"), {});
        QVERIFY(!outcome.started);
        QCOMPARE(outcome.exitStatus, 0); // answered, not timed out
    }

    // Arguments reach the program as they are: nothing reads them as a command.
    void argumentsAreNotInterpreted()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("marker"));
        // The argument holds shell syntax. If a shell read it, touch would create the marker file.
        // Passed as it is, ls gets it as one file name, fails, and names it on standard error.
        const QString argument = QStringLiteral("; touch ") + marker + QStringLiteral(" $(id)");
        const auto outcome = runToEnd(QStringLiteral("/bin/ls"), {argument});
        QVERIFY(outcome.started);
        QVERIFY(outcome.exitStatus != 0);
        QVERIFY2(outcome.standardError.contains(argument.toUtf8()), outcome.standardError);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Added variables reach the program; an empty value removes one.
    void environment()
    {
        // Set in this process's own environment, so the child inherits it unless the runner
        // removes it. It is unset afterwards so that later tests do not see it.
        qputenv("ORVENDEL_RUNNER_REMOVED", "present");
        // ${VAR-gone} gives "gone" only when the variable is unset. An empty but present value
        // would print nothing after the slash, so "added/gone" shows that it was removed.
        const auto outcome = runToEnd(
            QStringLiteral("/usr/bin/env"),
            {QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("echo \"$ORVENDEL_RUNNER_ADDED/${ORVENDEL_RUNNER_REMOVED-gone}\" >&2")},
            {QStringLiteral("ORVENDEL_RUNNER_ADDED=added"),
             QStringLiteral("ORVENDEL_RUNNER_REMOVED=")});
        qunsetenv("ORVENDEL_RUNNER_REMOVED");
        QCOMPARE(outcome.exitStatus, 0);
        QCOMPARE(outcome.standardError, QByteArray("added/gone\n"));
    }
};

QTEST_GUILESS_MAIN(TestProgramRunner)
#include "tst_program_runner.moc"
