// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/unix_signal_watcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvendel {

namespace {
// One socket pair for the whole process: the handler writes to end 1 and the notifier reads end 0.
// The first watcher creates it and later watchers reuse it.
int pipeFds[2] = {-1, -1};

void onSignal(int number)
{
    // The signal number travels as a single byte and is read back one byte at a time in
    // readPending().
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent), m_signals(signalNumbers)
{
    // The write end is made non-blocking, so with a full buffer the handler's write fails instead
    // of blocking inside the signal handler.
    if (pipeFds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0)
            return;
        ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readPending);
    for (int number : m_signals) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets system calls interrupted by a watched signal resume instead of failing
        // with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    for (int number : m_signals)
        ::signal(number, SIG_DFL);
}

void UnixSignalWatcher::readPending()
{
    unsigned char byte = 0;
    // One byte per activation; bytes still queued keep the socket readable, so the notifier fires
    // again for them.
    if (::read(pipeFds[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace orvendel
