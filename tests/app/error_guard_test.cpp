/*
 * Checks that exceptions thrown from a click handler, from a single-shot timer callback and from a
 * coroutine that nothing awaits are each written to the log while the event loop keeps running.
 * Each case opens a LogCapture first, so it records the log lines that the guard writes, then
 * causes the throw and checks the captured text.
 */
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "utils/unawaited.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <qcorotimer.h>

#include <stdexcept>

namespace {
// Waits on a 1 ms timer before throwing, so the exception leaves the coroutine from the event loop
// after runUnawaited has already returned.
QCoro::Task<> failLater()
{
    QTimer timer;
    timer.start(1);
    co_await timer;
    throw std::runtime_error("background failure");
}
} // namespace

// What escapes a handler or a task nobody awaits is logged and the application keeps running.
class ErrorGuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exceptionInAClickHandlerIsLogged()
    {
        LogCapture log;
        QPushButton button;
        int clicks = 0;
        connect(&button, &QPushButton::clicked, &button, [&] {
            ++clicks;
            throw std::runtime_error("click failed");
        });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QTest::mouseClick(&button, Qt::LeftButton);
        // Two clicks counted shows the button still delivers clicks after the first throw.
        QCOMPARE(clicks, 2);
        QCOMPARE(log.count("std::runtime_error: click failed  ERROR: click failed"), 2);
    }

    void exceptionInATimerCallbackIsLogged()
    {
        LogCapture log;
        bool fired = false;
        QTimer::singleShot(0, this, [&] {
            fired = true;
            throw std::logic_error("timer failed");
        });
        QTRY_VERIFY(fired);
        QVERIFY(log.contains("std::logic_error: timer failed"));
    }

    void escapeFromAnUnawaitedTaskIsAZoneError()
    {
        LogCapture log;
        runUnawaited(failLater());
        QTRY_VERIFY(log.contains("Uncaught zone error  ERROR: background failure"));
    }
};

TAMSEL_TEST(ErrorGuardTest)
#include "error_guard_test.moc"
