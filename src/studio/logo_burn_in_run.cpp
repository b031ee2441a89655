// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "studio/logo_burn_in_run.h"

#include "platform/main_queue.h"
#include "studio/logo_export_progress.h"

#include <QFileInfo>

namespace orvendel {

// Held by a shared_ptr that the callbacks only see weakly. Once the run is dropped, their lock
// fails and later steps go nowhere.
struct LogoBurnInRun::State
{
    Clock clock;
    QString fileName;
    Report report;
    LogoExportProgress progress;
};

LogoBurnInRun::LogoBurnInRun(LogoBurnInPtr burnIn, QString path, LogoOverlay logo, Clock clock)
    : m_burnIn(std::move(burnIn)), m_path(std::move(path)), m_logo(std::move(logo)),
      m_state(std::make_shared<State>())
{
    m_state->clock = std::move(clock);
    m_state->fileName = QFileInfo(m_path).fileName();
}

LogoBurnInRun::~LogoBurnInRun() = default;

void LogoBurnInRun::follow()
{
    // Does nothing when already following, when there is no burn-in, or after burnIn. A burn-in
    // that cannot follow leaves m_follow empty.
    if (m_follow || !m_burnIn || m_state->report)
        return;
    m_follow = m_burnIn->follow(m_path, m_logo);
}

void LogoBurnInRun::burnIn(Report report)
{
    // A second burnIn is ignored.
    if (m_state->report)
        return;
    m_state->report = std::move(report);
    const std::weak_ptr<State> weak = m_state;
    const auto done = [weak](std::optional<QString> failure) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        if (failure)
            state->report({Step::Kind::failed, QStringLiteral("Logo export failed: ") + *failure +
                                                   QStringLiteral(" Original kept.")});
        else
            state->report({Step::Kind::saved, QStringLiteral("Saved: ") + state->fileName +
                                                  QStringLiteral(" · with logo")});
    };
    const auto progress = [weak](double fraction) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        // LogoExportProgress keeps reports to at most one a second, apart from the end, and only
        // when the text changes.
        if (const auto shown = state->progress.report(state->clock(), fraction))
            state->report({Step::Kind::progress, shown->text, shown->secondsLeft});
    };

    // The last step may end this run before the burn-in returns: nothing of
    // it is used after the burn-in is asked.
    const std::shared_ptr<State> state = m_state;
    state->report({Step::Kind::adding, QStringLiteral("Adding logo…")});
    // Finished, the follow goes on without its handle.
    const std::unique_ptr<LogoBurnIn::Follow> follow = std::move(m_follow);
    const LogoBurnInPtr burnIn = m_burnIn;
    const QString path = m_path;
    const LogoOverlay logo = m_logo;
    // Prefers finishing the follow, then exporting the whole file. With neither, the failure is
    // posted to the main queue, so it arrives after this returns.
    if (follow)
        follow->finish(done, progress);
    else if (burnIn)
        burnIn->apply(path, logo, done, progress);
    else
        onMainQueue([done] { done(QStringLiteral("No logo renderer is available.")); });
}

} // namespace orvendel
