#pragma once

// Timing helpers shared by the benches of the app's screens.
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

inline double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The event loop's longest stall while it runs: a 1-ms timer notes the longest gap between two
// of its ticks; `onTick` runs at each tick.
class StallProbe
{
public:
    explicit StallProbe(std::function<void()> onTick = {})
    {
        QObject::connect(&_timer, &QTimer::timeout, &_timer, [this, onTick = std::move(onTick)] {
            _longestMs = std::max(_longestMs, msSince(_sinceTick));
            _sinceTick.start();
            if (onTick)
                onTick();
        });
    }

    void start()
    {
        _sinceTick.start();
        _timer.start(1);
    }
    void stop() { _timer.stop(); }
    double longestMs() const { return _longestMs; }

private:
    QTimer _timer;
    QElapsedTimer _sinceTick;
    double _longestMs = 0;
};
