#pragma once

#include <QDir>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

#include <sys/syscall.h>
#include <unistd.h>

// Holds every other thread of this process for a while, as a machine too busy to run them
// would, while the calling thread goes on: each is sent a signal whose handler sleeps. A
// library's own threads (a SIP stack's media thread) fall behind the calling thread's clock
// that way, which a test cannot bring about by load alone.
class HeldThreads
{
public:
    // Answers how many threads were sent the signal.
    static int holdOthersFor(std::chrono::milliseconds hold)
    {
        holdNs().store(std::chrono::nanoseconds(hold).count());
        struct sigaction action = {};
        action.sa_handler = &sleepHere;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber(), &action, nullptr);
        const pid_t self = pid_t(::syscall(SYS_gettid));
        int held = 0;
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task"))
                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks) {
            const pid_t thread = pid_t(task.toInt());
            if (thread != self && ::syscall(SYS_tgkill, ::getpid(), thread, signalNumber()) == 0)
                ++held;
        }
        return held;
    }

private:
    static int signalNumber() { return SIGRTMIN + 3; }
    static std::atomic<long long> &holdNs()
    {
        static std::atomic<long long> ns{0};
        return ns;
    }
    static void sleepHere(int)
    {
        const int saved = errno;
        const long long ns = holdNs().load();
        timespec left{time_t(ns / 1000000000), long(ns % 1000000000)};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) { }
        errno = saved;
    }
};
