#include "support/test_registry.h"

#include "app/tamsel_application.h"

#include <QTest>

// Runs every test class registered in this executable. Arguments after the executable name go
// to each class (for example -v2); TAMSEL_TEST_CLASS=<name> runs only that class.
int main(int argc, char **argv)
{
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
