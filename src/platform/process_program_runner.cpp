// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/process_program_runner.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace orvendel {

namespace {
// The most bytes of standard error passed to done; later output is still read, then discarded.
constexpr qsizetype standardErrorLimit = 4096;
}

void ProcessProgramRunner::run(const QString &program, const QStringList &arguments,
                               const QStringList &extraEnvironment,
                               std::function<void(const Outcome &)> done)
{
    // Has no parent: it deletes itself with deleteLater after done runs, from whichever handler
    // ends the run.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // Output goes to the null device and input reads from it, so the child can neither block on
    // input nor fill an unread pipe.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : extraEnvironment) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Entries with no '=' or an empty name are skipped; "FOO=" removes FOO from the inherited
        // environment, "FOO=bar" sets it.
        if (eq <= 0)
            continue;
        const QString name = entry.left(eq);
        const QString value = entry.mid(eq + 1);
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    process->setProcessEnvironment(environment);

    auto standardError = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, standardError] {
        const QByteArray chunk = process->readAllStandardError();
        // Only the part that fits is kept: with 4000 bytes held, a 500-byte chunk adds its first
        // 96.
        if (standardError->size() < standardErrorLimit)
            standardError->append(chunk.left(standardErrorLimit - standardError->size()));
    });
    // errorOccurred(FailedToStart) and finished are exclusive: a program that
    // never started never finishes.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         // Other errors (a crash, a timeout, a read or write failure) are left to
                         // the finished handler, which still runs for a started process.
                         if (error != QProcess::FailedToStart)
                             return;
                         // A default Outcome, with started left false, reports a program that
                         // never ran.
                         done(Outcome{});
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, done, standardError](int exitCode, QProcess::ExitStatus status) {
                         // Picks up standard error that arrived after the last readyRead, under
                         // the same cap.
                         const QByteArray rest = process->readAllStandardError();
                         if (standardError->size() < standardErrorLimit)
                             standardError->append(
                                 rest.left(standardErrorLimit - standardError->size()));
                         Outcome outcome;
                         outcome.started = true;
                         // On a crash the exit code reported alongside carries no meaning of its
                         // own; crashed tells the caller to disregard it.
                         outcome.crashed = status == QProcess::CrashExit;
                         outcome.exitStatus = exitCode;
                         outcome.standardError = *standardError;
                         done(outcome);
                         process->deleteLater();
                     });
    // Returns at once; done is called later from the event loop, so the calling thread needs a
    // running loop.
    process->start();
}

} // namespace orvendel
