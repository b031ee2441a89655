// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/logo_burn_in.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvendel {

// A take folder whose take never ended: its log has no closing line (the
// process was killed, the power went). Takes that ended, even with
// warnings, are never listed.
struct InterruptedTake
{
    QString folder;
    QDateTime interruptedAt;      // the last write to any of its files
    QStringList unfinishedMovies; // file names still written as fragments
};

// What finishing the takes did, file by file, for the user.
struct TakeRecoveryReport
{
    QStringList finished;     // "Take/file.mov"
    QStringList notFinished;  // "Take/file.mov: reason"
    QStringList logoFailures; // "Take/file.mov: reason"
    bool allFinished() const { return notFinished.isEmpty() && logoFailures.isEmpty(); }
};

// Where the picture of a perspective's logo is kept with its take, so that
// a take cut short gets its logo on the next start.
QString takeLogoPath(const QString &takeFolder, const QString &movieFile);
// Writes it; a failure is only logged (the take goes on without it).
void keepTakeLogo(const QString &takeFolder, const QString &movieFile, const QImage &image);

// Finds and finishes the takes in a recording folder that were cut short.
// Finishing rewrites each movie left as fragments as a regular movie with
// the same tracks (the interrupted file goes to the take's "Originals" as
// "<name>.interrupted.mov" once the new one reads to its end), burns in the
// logos that were due, and completes the log and the manifest. A file that
// cannot be finished is left as it is and named in the report.
class TakeRecovery : public QObject
{
    Q_OBJECT

public:
    // A take whose files changed this recently may still be recording
    // elsewhere; it is left for a later start.
    static constexpr qint64 quietSeconds = 10;

    // Reads folders and logs only; quick enough for the main thread.
    static QList<InterruptedTake> find(const QString &recordingFolder, const QDateTime &now);

    // One line per take for the user: "Orvendel_… (cut short at …)".
    static QString describe(const QList<InterruptedTake> &takes);

    explicit TakeRecovery(LogoBurnIn *logos, QObject *parent = nullptr);
    ~TakeRecovery() override;

    // Returns at once: the movies are rewritten on a worker thread, the
    // logos burned in one after another; finished() comes on the main
    // thread. One run at a time.
    void start(const QList<InterruptedTake> &takes, std::function<QDateTime()> clock);
    bool running() const { return m_running; }

signals:
    void finished(const orvendel::TakeRecoveryReport &report);

private:
    struct TakeWork;
    void moviesDone(std::shared_ptr<std::vector<TakeWork>> work);
    void nextLogo();
    void completeTakes();

    LogoBurnIn *m_logos;
    bool m_running = false;
    std::shared_ptr<std::vector<TakeWork>> m_work;
    size_t m_logoTake = 0;
    int m_logoIndex = 0;
    std::function<QDateTime()> m_clock;
    TakeRecoveryReport m_report;
};

} // namespace orvendel
