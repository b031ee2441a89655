// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "platform/program_runner.h"

namespace orvendel {

// ProgramRunner on QProcess. Standard output goes to the null device; standard
// error is kept (up to a limit) for the caller to read.
class ProcessProgramRunner : public ProgramRunner
{
public:
    void run(const QString &program, const QStringList &arguments,
             const QStringList &extraEnvironment,
             std::function<void(const Outcome &)> done) override;
};

} // namespace orvendel
