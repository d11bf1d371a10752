#include "support/test_registry.h"

#include "app/tamsel_application.h"

#include <QTest>

#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace {

// A test process that dies of a signal writes its stack to its own output before it goes: a
// crash seen once in many runs elsewhere often leaves nothing but that output. (Qt's handler
// covers only the test functions, and its stack dump is off; this one covers the whole run,
// the process's exit included.)
void reportFatalSignal(int signal)
{
    constexpr char header[] = "\n*** fatal signal; the stack of the thread that got it:\n";
    if (::write(STDERR_FILENO, header, sizeof header - 1) < 0) {
        // Nothing more can be said.
    }
    void *frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void reportFatalSignals()
{
    // The first call loads the unwinder, which a signal handler must not have to do.
    void *frame = nullptr;
    backtrace(&frame, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        std::signal(signal, reportFatalSignal);
}

} // namespace

// Runs every test class registered in this executable. Arguments after the executable name go
// to each class (for example -v2); TAMSEL_TEST_CLASS=<name> runs only that class.
int main(int argc, char **argv)
{
    reportFatalSignals();
    TamselApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("tamsel-test"));
    const QByteArray only = qgetenv("TAMSEL_TEST_CLASS");
    int failures = 0;
    int ran = 0;
    for (const auto &[name, factory] : TestRegistry::classes()) {
        if (!only.isEmpty() && only != name)
            continue;
        std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), argc, argv);
        ++ran;
    }
    if (ran == 0) {
        // A misspelt class name must not pass as an empty run.
        qCritical("no test class named %s in this executable", only.constData());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
