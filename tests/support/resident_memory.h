#pragma once

#include <QFile>
#include <QTimer>

#include <algorithm>

// This process's resident set in kB, read from the kernel; -1 when it cannot be read.
inline long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The highest resident set seen while it lives, sampled every few milliseconds on the event
// loop (which is where a test's transfers run, so the samples fall between their steps).
class PeakResidentSampler
{
public:
    PeakResidentSampler() : _start(residentKb()), _peak(_start)
    {
        QObject::connect(&_timer, &QTimer::timeout, &_timer,
                         [this] { _peak = std::max(_peak, residentKb()); });
        _timer.start(2);
    }

    // How far above the start the resident set rose, in kB.
    long growthKb()
    {
        _peak = std::max(_peak, residentKb());
        return _peak - _start;
    }

private:
    long _start;
    long _peak;
    QTimer _timer;
};
