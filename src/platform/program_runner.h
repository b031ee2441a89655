// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvendel {

// Runs an external program from its path and an argument list: no shell is
// involved, so no argument is ever read as a command. The answer comes on
// the main thread once the program has ended (or could not start).
class ProgramRunner
{
public:
    struct Outcome
    {
        bool started = false;
        bool crashed = false; // ended by a signal; exitStatus is then meaningless
        int exitStatus = 0;
        QByteArray standardError; // at most a few kilobytes
    };

    virtual ~ProgramRunner() = default;

    // extraEnvironment entries ("NAME=value") are added to the inherited
    // environment; an entry "NAME=" removes NAME.
    virtual void run(const QString &program, const QStringList &arguments,
                     const QStringList &extraEnvironment,
                     std::function<void(const Outcome &)> done) = 0;
};

} // namespace orvendel
