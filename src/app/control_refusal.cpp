// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/control_refusal.h"

namespace orvendel {

namespace {

// What the window is doing in a phase, as its status line would put it.
QString phaseSentence(Studio::Phase phase)
{
    // Starting and Recording give the same sentence, so a refusal does not tell them apart.
    switch (phase) {
    case Studio::Idle:
        return QStringLiteral("Previews are not open.");
    case Studio::Opening:
        return QStringLiteral("Previews are still opening.");
    case Studio::Preview:
        return QStringLiteral("Previews are open.");
    case Studio::Countdown:
        return QStringLiteral("The countdown is running.");
    case Studio::Starting:
    case Studio::Recording:
        return QStringLiteral("A take is recording.");
    case Studio::Stopping:
        return QStringLiteral("The take is finishing its files.");
    case Studio::Closing:
        return QStringLiteral("Cameras are being released.");
    }
    // Reached only for a value outside the listed phases, which yields an empty sentence.
    return {};
}

} // namespace

// Checks the pairs of command and phase that have a sentence of their own; every other case falls
// through to the plain phase sentence. For example, recordAll in Preview matches none of its three
// checks and answers "Previews are open."
QString controlRefusal(MenuCommand command, const MenuState &state)
{
    const Studio::Phase phase = state.phase;
    switch (command) {
    case MenuCommand::openPreviews:
        if (phase == Studio::Idle)
            return QStringLiteral("Select at least one camera or screen.");
        if (phase == Studio::Preview)
            return QStringLiteral("Previews are already open.");
        break;
    case MenuCommand::recordAll:
        if (phase == Studio::Idle)
            return QStringLiteral("Open previews before recording.");
        if (phase == Studio::Countdown)
            return QStringLiteral("The countdown is already running.");
        if (phase == Studio::Starting || phase == Studio::Recording)
            return QStringLiteral("A take is already recording.");
        break;
    case MenuCommand::cancelCountdown:
        // Always refused with a prefix, whatever the phase: in Preview the answer is "No countdown
        // is running. Previews are open."
        return QStringLiteral("No countdown is running. ") + phaseSentence(phase);
    case MenuCommand::stopRecording:
        if (phase == Studio::Stopping)
            return QStringLiteral("Stop was already given. The take is finishing its files.");
        if (phase == Studio::Countdown)
            return QStringLiteral("The countdown is running; cancel it instead.");
        // Any phase other than Stopping and Countdown, Starting and Recording included, gets this
        // prefix.
        return QStringLiteral("No take is recording. ") + phaseSentence(phase);
    case MenuCommand::changeSetup:
        if (phase == Studio::Countdown)
            return QStringLiteral("The countdown is running; cancel it first.");
        if (phase == Studio::Starting || phase == Studio::Recording)
            return QStringLiteral("A take is recording; stop it first.");
        break;
    case MenuCommand::loadScene:
        // The window's own answer when Load Scene… is chosen with sources open.
        return QStringLiteral("Choose Change setup before loading a scene.");
    default:
        break;
    }
    // Commands without a case, and listed commands in a phase they do not single out, such as
    // openPreviews while Opening, get only the phase sentence.
    return phaseSentence(phase);
}

} // namespace orvendel
