#pragma once

#include <chrono>
#include <ctime>

// The CPU time the calling thread has spent: what a piece of work costs the thread it runs on,
// whatever else the machine does meanwhile (wall time stretches on a busy machine while the
// thread waits to be scheduled; this does not).
namespace ThreadCpuClock {

inline std::chrono::nanoseconds now()
{
    timespec spent{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

// The same in milliseconds, for figures and bounds.
inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(now()).count();
}

} // namespace ThreadCpuClock
