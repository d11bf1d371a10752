// Measures DebugLogger.log on the UI thread: a burst of 100,000 calls, the median and 99th
// percentile cost of one call, and how long after the burst the last line is on disk.
// Console echo goes to stderr; run with 2>/dev/null to measure the logger, not the terminal.
#include "utils/debug_logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    DebugLogger &logger = DebugLogger::instance();
    logger.initAt(dir.path());

    constexpr int calls = 100'000;
    std::vector<double> costs;
    costs.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        logger.log(QStringLiteral("call: OK %1").arg(i));
        costs.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count());
    }
    QElapsedTimer drain;
    drain.start();
    logger.waitForPendingWrites();
    const qint64 drainMs = drain.elapsed();

    QFile file(logger.currentFilePath());
    file.open(QIODevice::ReadOnly);
    QFile previous(logger.previousFilePath());
    previous.open(QIODevice::ReadOnly);
    const qint64 lines = file.readAll().count('\n') + previous.readAll().count('\n');

    std::sort(costs.begin(), costs.end());
    std::printf(
            "calls=%d median_us=%.2f p99_us=%.2f drain_after_burst_ms=%lld lines_on_disk=%lld\n",
            calls, costs[calls / 2], costs[calls * 99 / 100], static_cast<long long>(drainMs),
            static_cast<long long>(lines));
    return lines == calls ? 0 : 1;
}
