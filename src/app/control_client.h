// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/control_names.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariantMap>

#include <optional>

namespace orvendel {

// What `orvendel control` was asked to do.
struct ControlArguments
{
    enum class Command { status, open, record, stop, cancel, load, waitSaved, help, invalid };

    Command command = Command::invalid;
    QString file;                  // load
    bool json = false;             // status
    std::optional<double> timeout; // seconds; none: the command's own
    QString error;                 // invalid: what is wrong

    static QString usage();
};

ControlArguments parseControlArguments(const QStringList &arguments);

// Drives the running window from the command line, over the session bus.
// Prints what happened in the window's words; the exit status tells a
// script the outcome.
class ControlClient
{
public:
    static constexpr int done = 0;
    static constexpr int refused = 1; // the reason is on standard error
    static constexpr int usageError = 2;
    static constexpr int noWindow = 3;
    static constexpr int timedOut = 4;

    ControlClient(const QDBusConnection &bus, ControlNames names, QTextStream &out,
                  QTextStream &err);

    // Needs a QCoreApplication; waits in its event loop when it must.
    int run(const ControlArguments &arguments);

private:
    int status(bool json);
    int command(const QString &method, const QVariantList &arguments, int timeoutMs,
                bool printTake);
    int waitSaved(std::optional<double> timeout);
    // The window's state, or none when it does not answer (the code is set).
    std::optional<QVariantMap> readState(int &code);
    int failure(const QDBusMessage &reply, int timeoutMs);

    QDBusConnection m_bus;
    ControlNames m_names;
    QTextStream &m_out;
    QTextStream &m_err;
};

// The whole `orvendel control …` run: parses, connects, runs; the exit status.
int runControlCommand(int argc, char *argv[], const QStringList &arguments);

} // namespace orvendel
