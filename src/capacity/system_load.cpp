// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "capacity/system_load.h"

#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace orvendel {

namespace {

struct CpuTimes
{
    quint64 busy = 0;
    quint64 total = 0;
};

// The first line of /proc/stat: time of all processors, in clock ticks,
// spent in user, nice, system, idle, iowait, irq, softirq and steal.
std::optional<CpuTimes> readCpuTimes()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    if (fields.size() < 9 || fields.first() != "cpu")
        return std::nullopt;
    quint64 values[8] = {};
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        values[i] = fields.at(i + 1).toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    CpuTimes times;
    for (const quint64 value : values)
        times.total += value;
    // Idle and waiting for the disk leave the processor free.
    times.busy = times.total - values[3] - values[4];
    return times;
}

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

std::optional<LoadSample> sampleSystemLoad(std::chrono::milliseconds interval)
{
    const std::optional<CpuTimes> before = readCpuTimes();
    const double ownBefore = ownCpuSeconds();
    if (!before)
        return std::nullopt;
    std::this_thread::sleep_for(interval);
    const std::optional<CpuTimes> after = readCpuTimes();
    const double ownAfter = ownCpuSeconds();
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!after || after->total <= before->total || after->busy < before->busy ||
        ticksPerSecond <= 0)
        return std::nullopt;
    const double all = double(after->total - before->total);
    LoadSample sample;
    sample.total = std::clamp(double(after->busy - before->busy) / all, 0.0, 1.0);
    // Processor seconds of this program over processor seconds of all.
    sample.own =
        std::clamp((ownAfter - ownBefore) * double(ticksPerSecond) / all, 0.0, sample.total);
    return sample;
}

} // namespace orvendel
