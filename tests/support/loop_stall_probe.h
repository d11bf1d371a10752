#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

// The longest the event loop of this thread went without turning while the probe lives, seen
// by a 1 ms timer: as wall time, and as the CPU time this thread itself spent between two
// turns. Wall time stretches on a loaded machine, when the thread waits to be scheduled; the
// thread's own CPU time does not, so a bound on it tells work done on this thread (a picture
// decoded here would cost hundreds of milliseconds) from a busy machine.
class LoopStallProbe
{
public:
    LoopStallProbe()
    {
        _wall.start();
        _lastCpu = threadCpuMs();
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { turned(); });
        _timer.start();
    }

    // Counts the time since the last turn as well.
    double longestWallMs()
    {
        turned();
        return _longestWallMs;
    }

    double longestCpuMs()
    {
        turned();
        return _longestCpuMs;
    }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    void turned()
    {
        const double wall = double(_wall.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        _longestWallMs = std::max(_longestWallMs, wall - _lastWall);
        _longestCpuMs = std::max(_longestCpuMs, cpu - _lastCpu);
        _lastWall = wall;
        _lastCpu = cpu;
    }

    QTimer _timer;
    QElapsedTimer _wall;
    double _lastWall = 0;
    double _lastCpu = 0;
    double _longestWallMs = 0;
    double _longestCpuMs = 0;
};
