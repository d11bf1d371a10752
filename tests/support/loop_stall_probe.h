#pragma once

#include "utils/thread_cpu_clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

// The longest the event loop of this thread went without turning while the probe runs, seen
// by a 1 ms timer: as wall time, and as the CPU time this thread itself spent between two
// turns. Wall time stretches on a loaded machine, when the thread waits to be scheduled; the
// thread's own CPU time does not, so a bound on it tells work done on this thread (a picture
// decoded here would cost hundreds of milliseconds) from a busy machine. It runs from its
// making on; `onTick`, when given, runs at each turn (a bench drives its load from there).
class LoopStallProbe
{
public:
    explicit LoopStallProbe(std::function<void()> onTick = {}) : _onTick(std::move(onTick))
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] {
            turned();
            if (_onTick)
                _onTick();
        });
        start();
    }

    // Runs again from now on: the longest gaps are counted afresh.
    void start()
    {
        _wall.start();
        _lastWall = 0;
        _lastCpu = ThreadCpuClock::nowMs();
        _longestWallMs = 0;
        _longestCpuMs = 0;
        _timer.start();
    }
    // The gaps so far stay; the time after this counts for nothing.
    void stop()
    {
        turned();
        _timer.stop();
    }

    // While it runs, the time since the last turn counts as well.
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
    void turned()
    {
        if (!_timer.isActive())
            return;
        const double wall = double(_wall.nsecsElapsed()) / 1e6;
        const double cpu = ThreadCpuClock::nowMs();
        _longestWallMs = std::max(_longestWallMs, wall - _lastWall);
        _longestCpuMs = std::max(_longestCpuMs, cpu - _lastCpu);
        _lastWall = wall;
        _lastCpu = cpu;
    }

    std::function<void()> _onTick;
    QTimer _timer;
    QElapsedTimer _wall;
    double _lastWall = 0;
    double _lastCpu = 0;
    double _longestWallMs = 0;
    double _longestCpuMs = 0;
};
