// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "logo/logo_overlay.h"
#include "studio/logo_burn_in.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace orvendel {

// The logo of one file of a take, which the studio burns in. While the file
// is recorded the logo may follow it; once the file is saved the logo is
// burned in (the follow finished, or the whole file exported), and the steps
// come back for the card, the take's log and the status line: "Adding
// logo…", how far it is, then the file saved with its logo or the original
// kept.
//
// Main thread only. Dropping the run stops a follow not yet finished; a
// burn-in already under way goes on, and its steps reach no one.
class LogoBurnInRun
{
public:
    struct Step
    {
        enum class Kind {
            adding,   // the burn-in began
            progress, // how far it is; shown, not logged
            saved,    // the file has its logo: the file's last report
            failed,   // the logo could not be added, the original is kept: the last report
        };
        Kind kind = Kind::adding;
        QString text;
        // With progress: how long the burn-in still needs, once it is known.
        std::optional<double> secondsLeft = std::nullopt;

        friend bool operator==(const Step &, const Step &) = default;
    };
    using Report = std::function<void(const Step &)>;
    // Milliseconds on a clock that only goes forward.
    using Clock = std::function<qint64()>;

    // burnIn may be null: the logo then fails with the reason.
    LogoBurnInRun(LogoBurnInPtr burnIn, QString path, LogoOverlay logo, Clock clock);
    ~LogoBurnInRun();
    LogoBurnInRun(const LogoBurnInRun &) = delete;
    LogoBurnInRun &operator=(const LogoBurnInRun &) = delete;

    // The recording has begun to be written: the logo follows it, when the
    // burn-in can follow. Once per file; later calls change nothing.
    void follow();
    // The file is saved: its logo is burned in. report gets adding before
    // this returns, then progress and the last step (saved or failed),
    // which may come before this returns too. Once per file.
    void burnIn(Report report);

private:
    struct State;

    const LogoBurnInPtr m_burnIn;
    const QString m_path;
    const LogoOverlay m_logo;
    std::unique_ptr<LogoBurnIn::Follow> m_follow;
    // Shared with the burn-in's callbacks, which hold it weakly.
    std::shared_ptr<State> m_state;
};

} // namespace orvendel
