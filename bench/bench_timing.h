#pragma once

// Timing helpers shared by the benches of the app's screens.
#include <QElapsedTimer>

#include <algorithm>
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
