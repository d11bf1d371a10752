/*
 * Checks that Completion holds one result, which every wait after completion receives again. A
 * bounded wait that runs out yields an invalid QVariant and marks the completion done, and a
 * result that arrives first beats the bound. completeAfter supplies its own result, and a timer
 * still pending on a destroyed completion causes no harm. Each case drives the coroutine with
 * runTask under a 5000 ms limit.
 */
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/completion.h"

#include <QTest>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

class CompletionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWaiterGetsTheResult()
    {
        const Completion answer;
        // The copy captured by the lambda completes the same result the test waits on, so copies
        // share one state.
        QTimer::singleShot(10ms, [answer] { answer.complete(QStringLiteral("登録済")); });
        QCOMPARE(runTask(answer.wait(), 5000), QVariant(QStringLiteral("登録済")));
        // A second wait after completion returns the stored value again instead of waiting anew.
        QCOMPARE(runTask(answer.wait(), 5000), QVariant(QStringLiteral("登録済")));
    }

    void aBoundedWaitEndsEmptyWhenNothingCompletes()
    {
        const Completion never;
        const QVariant result = runTask(never.wait(50ms), 5000);
        QVERIFY(!result.isValid());
        // Once the bound expires the completion counts as done, though no result was supplied.
        QVERIFY(never.isDone());
    }

    void aResultBeforeTheBoundWinsAndTheBoundLaterChangesNothing()
    {
        const Completion answer;
        QTimer::singleShot(10ms, [answer] { answer.complete(true); });
        QCOMPARE(runTask(answer.wait(200ms), 5000), QVariant(true));
        QTest::qWait(300); // the bound passes after the result
        QCOMPARE(runTask(answer.wait(), 5000), QVariant(true));
    }

    void aBoundArmedBeforeTheWaitCompletesWithItsOwnResult()
    {
        const Completion started;
        // The bound is armed before anyone waits, and its result is what the later wait receives.
        started.completeAfter(30ms, QStringLiteral("the sound did not start"));
        QCOMPARE(runTask(started.wait(), 5000),
                 QVariant(QStringLiteral("the sound did not start")));
    }

    void aBoundOutlivingItsWaiterIsHarmless()
    {
        {
            const Completion dropped;
            dropped.completeAfter(20ms);
        }
        QTest::qWait(100); // the timer fires on a result nobody holds any more
    }
};

TAMSEL_TEST(CompletionTest)
#include "completion_test.moc"
