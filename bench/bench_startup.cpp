// Start-up to the first painted frame of the shell, and resident memory once idle.
// Runs the app's start-up in fresh child processes (10 by default) and prints the median.
//   bench_startup [runs]        (uses the current QT_QPA_PLATFORM; xcb under a real or Xvfb
//   display)
#include "app/app_shell.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "utils/debug_logger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds since this process was started, from the kernel's own start time.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 of the whole line
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

int child(int argc, char **argv)
{
    TamselApplication application(argc, argv);
    if (AppStartup::launch(application) != 0)
        return 1;
    QObject::connect(AppStartup::root()->shell(), &AppShell::firstFramePainted, [] {
        std::printf("first_frame_ms=%.1f\n", msSinceProcessStart());
        std::fflush(stdout);
        // Let the app settle, then read its idle footprint.
        QTimer::singleShot(2000, [] {
            std::printf("idle_rss_kb=%ld\n", residentKb());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    std::vector<double> frames;
    std::vector<long> rss;
    QTemporaryDir home;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        process.setProcessEnvironment(env);
        process.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--child")});
        process.waitForFinished(30000);
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("first_frame_ms="))
                frames.push_back(line.mid(15).toDouble());
            if (line.startsWith("idle_rss_kb="))
                rss.push_back(line.mid(12).toLong());
        }
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no run painted a frame\n");
        return 1;
    }
    std::sort(frames.begin(), frames.end());
    std::sort(rss.begin(), rss.end());
    std::printf(
            "runs=%zu first_frame_median_ms=%.1f min_ms=%.1f max_ms=%.1f idle_rss_median_mb=%.1f\n",
            frames.size(), frames[frames.size() / 2], frames.front(), frames.back(),
            rss.empty() ? -1.0 : rss[rss.size() / 2] / 1024.0);
    return 0;
}
