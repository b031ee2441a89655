#include "capture/system_load.h"

#include <QFile>
#include <QList>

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

} // namespace

std::optional<double> sampleSystemLoad(std::chrono::milliseconds interval)
{
    const std::optional<CpuTimes> before = readCpuTimes();
    if (!before)
        return std::nullopt;
    std::this_thread::sleep_for(interval);
    const std::optional<CpuTimes> after = readCpuTimes();
    if (!after || after->total <= before->total || after->busy < before->busy)
        return std::nullopt;
    const double share = double(after->busy - before->busy) / double(after->total - before->total);
    return std::clamp(share, 0.0, 1.0);
}

} // namespace orvendel
