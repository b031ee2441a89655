// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/command_line.h"
#include "studio/studio.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

namespace orvendel {

class LogoBurnIn;
class RecoverCommand;
class ScheduledTask;

// Records one take from a scene file without a window: the same Studio and
// the same flows as the window (load scene, open previews, countdown, record,
// stop), driven by the studio's own phase. Prints each status message and
// view state as it changes; a run that recorded ends with the take's final
// message and then "Take folder: PATH"; one that could not start puts the
// studio's reason on stderr. A view that loses frames is named on stderr when
// it begins to, and again with its counts when the take ends. Finishes with
// an exit status.
class HeadlessRecording : public QObject
{
    Q_OBJECT

public:
    enum ExitStatus { allSaved = 0, endedWithWarnings = 1, couldNotStart = 2 };

    HeadlessRecording(Studio *studio, const CommandLine &line, QTextStream &out, QTextStream &err,
                      QObject *parent = nullptr);
    ~HeadlessRecording() override;

    // Begins the run; finished(status) follows once everything is released.
    void start();
    // A graceful stop: ends the take, or abandons a take that has not begun.
    void requestStop();

signals:
    void finished(int status);

private:
    void onPhaseChanged();
    void onMessageChanged();
    void printMessage(const QString &message);
    void printHeldMessage();
    void onStatesChanged();
    void onScreenPermissionPendingChanged();
    void onLosingFramesStarted(int view);
    // One line on stderr per view that lost pictures in the take.
    void printLostPictures();
    void fail(const QString &why);
    // After the takes cut short in the recording folder are finished.
    void openPreviews();
    void finish(int status);
    void releaseAndFinish(int status);

    Studio *m_studio;
    CommandLine m_line;
    QTextStream &m_out;
    QTextStream &m_err;
    QStringList m_lastStates;
    // When a view's (or the status line's) progress was last printed: a
    // log export's progress changes every second, and a terminal or a log
    // file wants it every few seconds at most.
    QList<qint64> m_progressPrintedAt;
    qint64 m_messageProgressPrintedAt = 0;
    QElapsedTimer m_clock;
    Studio::Phase m_previousPhase = Studio::Idle;
    QString m_lastMessage;
    std::optional<QString> m_heldMessage; // printed on stdout unless it is why the run fails
    std::optional<QString> m_folderBeforeTake;
    bool m_quiet = false; // the take's own output is complete
    bool m_takeBegan = false;
    bool m_stopAsked = false;
    bool m_done = false;
    std::shared_ptr<ScheduledTask> m_stopTimer;
    std::shared_ptr<LogoBurnIn> m_recoveryLogos;
    RecoverCommand *m_recovery = nullptr;
};

// Makes recorders whose files each end seconds after their own first
// picture (record --seconds): every file of the take holds that long, to the
// frame, however late the stop reaches it.
RecorderFactory recordersOfLength(RecorderFactory make, double seconds);

// Prints one line per source: kind, ID as a scene file stores it, name.
void printSources(Studio *studio, QTextStream &out);

} // namespace orvendel
