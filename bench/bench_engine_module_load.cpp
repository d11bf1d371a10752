// How long the UI loop stalls while the SIP engine module loads: opened on the UI thread (the
// whole stall is the time the dynamic loader takes), and as the app does it (SipEngineModule,
// the library opened on a worker thread), where the stall is the longest gap between the ticks
// of a 1 ms timer on the UI loop. Each load runs in a fresh process, so the libraries come in
// cold as at a user's start; medians of the runs.
//   bench_engine_module_load [runs]
#include "bench_module_path.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

int loadOnTheUiThread()
{
    QElapsedTimer clock;
    clock.start();
    QLibrary library(SipEngineModule::defaultPath());
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    const auto entry =
            reinterpret_cast<SipEngineModule::Entry>(library.resolve(SipEngineModule::entryName));
    delete entry();
    std::printf("stall_ms=%.2f load_ms=%.2f\n", clock.nsecsElapsed() / 1e6,
                clock.nsecsElapsed() / 1e6);
    return 0;
}

int loadAsTheAppDoes()
{
    SipEngineModule module;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.start();
    });
    int status = 0;
    QObject::connect(&module, &SipEngineModule::loadFinished, [&](bool loaded) {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        status = loaded ? 0 : 1;
        std::printf("stall_ms=%.2f load_ms=%.2f\n", longestGapNs / 1e6, clock.nsecsElapsed() / 1e6);
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        sinceTick.start();
        ticks.start();
        module.preload();
    });
    QCoreApplication::exec();
    return status;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    useBuildSipEngineModule();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == "--child-ui")
        return loadOnTheUiThread();
    if (arguments.value(1) == "--child-worker")
        return loadAsTheAppDoes();

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    for (const QString mode : {"ui", "worker"}) {
        std::vector<double> stalls;
        std::vector<double> loads;
        for (int i = 0; i < runs; ++i) {
            QProcess process;
            process.start(QCoreApplication::applicationFilePath(), {"--child-" + mode});
            process.waitForFinished(60000);
            const QByteArray line = process.readAllStandardOutput().trimmed();
            for (const QByteArray &field : line.split(' ')) {
                if (field.startsWith("stall_ms="))
                    stalls.push_back(field.mid(9).toDouble());
                if (field.startsWith("load_ms="))
                    loads.push_back(field.mid(8).toDouble());
            }
        }
        std::printf("%s thread: runs=%zu stall_median_ms=%.1f stall_max_ms=%.1f "
                    "load_median_ms=%.1f\n",
                    qPrintable(mode), stalls.size(), median(stalls),
                    stalls.empty() ? -1.0 : *std::max_element(stalls.begin(), stalls.end()),
                    median(loads));
    }
    return 0;
}
