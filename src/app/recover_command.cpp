// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/recover_command.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace orvendel {

RecoverCommand::RecoverCommand(const QString &folder, LogoBurnIn *logos, QTextStream &out,
                               QTextStream &err, bool quietWhenNone, QObject *parent)
    : QObject(parent), m_folder(folder), m_out(out), m_err(err), m_quietWhenNone(quietWhenNone),
      m_recovery(logos)
{
    connect(&m_recovery, &TakeRecovery::finished, this, &RecoverCommand::report);
}

void RecoverCommand::start()
{
    const QFileInfo folder(m_folder);
    if (!folder.isDir() || !folder.isReadable()) {
        m_err << "The recording folder cannot be read: " << m_folder << Qt::endl;
        QMetaObject::invokeMethod(
            this, [this] { emit done(folderUnreadable); }, Qt::QueuedConnection);
        return;
    }
    const QList<InterruptedTake> takes =
        TakeRecovery::find(m_folder, QDateTime::currentDateTimeUtc());
    if (takes.isEmpty()) {
        if (!m_quietWhenNone)
            m_out << "No interrupted takes in " << QDir::toNativeSeparators(m_folder) << "."
                  << Qt::endl;
        QMetaObject::invokeMethod(
            this, [this] { emit done(allFinished); }, Qt::QueuedConnection);
        return;
    }
    m_out << "Finishing " << takes.size() << (takes.size() == 1 ? " take" : " takes")
          << " cut short:\n"
          << TakeRecovery::describe(takes) << Qt::endl;
    m_recovery.start(takes, [] { return QDateTime::currentDateTimeUtc(); });
}

void RecoverCommand::report(const TakeRecoveryReport &report)
{
    for (const QString &file : report.finished)
        m_out << "Finished: " << file << Qt::endl;
    for (const QString &file : report.notFinished)
        m_err << "Not finished, left as it was: " << file << Qt::endl;
    for (const QString &failure : report.logoFailures)
        m_err << "Logo not burned in: " << failure << Qt::endl;
    emit done(report.allFinished() ? allFinished : someNotFinished);
}

} // namespace orvendel
