#pragma once

#include <QFile>
#include <QTimer>

#include <malloc.h>

#include <algorithm>

// A figure in kB of this process's status from the kernel ("VmRSS", "VmHWM"); -1 when it
// cannot be read.
inline long statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// This process's resident set in kB, read from the kernel; -1 when it cannot be read.
inline long residentKb()
{
    return statusKb("VmRSS");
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

// The highest resident set since `reset`, from the kernel's own high-water mark, which also
// sees what worker threads allocate between two looks. What the allocator keeps free is handed
// back at the reset, so that an allocation reusing it counts as growth too.
class ResidentPeak
{
public:
    ResidentPeak() { reset(); }

    // Every allocation from 128 KiB up given pages of its own from now on, so that a large
    // buffer counts however the allocator would have placed it (it raises that threshold as
    // large buffers are freed, and reuses pages still resident). For measuring what one piece
    // of work allocates; it makes large allocations dearer, so not for timing.
    static void countEveryLargeAllocation() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

    // False where the kernel offers no reset of the mark (it then counts from the start).
    bool reset()
    {
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool cleared = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        _start = residentKb();
        return cleared;
    }

    // How far the mark rose above the resident set at the reset, in kB.
    long growthKb() const { return highWaterKb() - _start; }

    // The mark itself, in kB.
    static long highWaterKb() { return statusKb("VmHWM"); }

private:
    long _start = 0;
};
