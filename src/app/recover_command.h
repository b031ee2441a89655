// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/interrupted_takes.h"

#include <QObject>
#include <QString>
#include <QTextStream>

namespace orvendel {

// Finishes the takes of a recording folder that were cut short, saying on
// out what it finishes and on err what it could not: "orvendel recover", and
// the start of "orvendel record". done(status) follows: 0 every take
// finished (or none to finish), 1 some file could not be finished, 2 the
// folder cannot be read.
class RecoverCommand : public QObject
{
    Q_OBJECT

public:
    enum Status { allFinished = 0, someNotFinished = 1, folderUnreadable = 2 };

    // quietWhenNone: say nothing when there is nothing to finish.
    RecoverCommand(const QString &folder, LogoBurnIn *logos, QTextStream &out, QTextStream &err,
                   bool quietWhenNone = false, QObject *parent = nullptr);

    // Returns at once; done() comes from the event loop.
    void start();
    bool running() const { return m_recovery.running(); }

signals:
    void done(int status);

private:
    void report(const TakeRecoveryReport &report);

    QString m_folder;
    QTextStream &m_out;
    QTextStream &m_err;
    bool m_quietWhenNone;
    TakeRecovery m_recovery;
};

} // namespace orvendel
