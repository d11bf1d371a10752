/*
 * Tests JoinedRuns by driving it with a job that parks each run on a Completion gate, so the test
 * decides when each run ends. Each caller is started unawaited through start(), which writes its
 * value or failure into a shared Answer that the test polls with QTRY macros. The cases check
 * three things: callers that arrive during a run share one later run whose request joined builds,
 * a failure reaches only the callers of its own run, and destroying the runs ends waiting callers
 * with empty answers.
 */
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/completion.h"
#include "utils/joined_runs.h"
#include "utils/unawaited.h"

#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// A job whose runs are held until the test lets each go, and that answers the requests it ran
// with, in order.
struct HeldJob
{
    QList<QStringList> ran;
    QList<Completion> gates;
    bool failNext = false;

    JoinedRuns<QStringList, QStringList>::Job job()
    {
        // The request is recorded before the wait, so held.ran shows each run as soon as it
        // starts, and the gate at index i in gates belongs to the run at index i in ran.
        return [this](QStringList request) -> QCoro::Task<QStringList> {
            ran.append(request);
            const Completion gate;
            gates.append(gate);
            co_await gate.wait();
            // std::exchange clears failNext, so setting the flag once makes only the next released
            // run throw; a test sets it again before each run it wants to fail.
            if (std::exchange(failNext, false))
                throw std::runtime_error("run failed");
            co_return request;
        };
    }
};

QStringList joined(const QStringList &queued, const QStringList &incoming)
{
    // Example: queued {"b"} and incoming {"c"} give {"b", "c"}, which is the request of the second
    // run in the first test.
    return queued + incoming;
}

// A caller's answer, or why it failed.
struct Answer
{
    bool done = false;
    QStringList value;
    QString failure;
};

// answer is shared so that it outlives start() and the unawaited coroutine, and the test reads it
// after both have returned.
QCoro::Task<> ask(JoinedRuns<QStringList, QStringList> &runs, QStringList request,
                  std::shared_ptr<Answer> answer)
{
    try {
        answer->value = co_await runs.run(std::move(request));
    } catch (const std::exception &error) {
        answer->failure = QString::fromUtf8(error.what());
    }
    // Reached on success and on failure alike; a caller ended by the destruction of runs also
    // arrives here with value and failure both empty.
    answer->done = true;
}

std::shared_ptr<Answer> start(JoinedRuns<QStringList, QStringList> &runs, const QString &request)
{
    auto answer = std::make_shared<Answer>();
    runUnawaited(ask(runs, QStringList{request}, answer));
    return answer;
}

} // namespace

// One job's runs kept apart: one in flight, at most one queued that every later caller joins.
class JoinedRunsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callersMeanwhileShareOneMoreRun()
    {
        HeldJob held;
        JoinedRuns<QStringList, QStringList> runs(held.job(), joined);
        const auto first = start(runs, "a");
        const auto second = start(runs, "b");
        const auto third = start(runs, "c");
        // Only "a" has run so far: "b" and "c" wait behind the run in flight.
        QCOMPARE(held.ran, QList<QStringList>({{"a"}}));
        QVERIFY(runs.isRunning() && runs.hasQueuedRun());

        held.gates.at(0).complete();
        QTRY_VERIFY(first->done);
        QCOMPARE(first->value, QStringList({"a"}));
        // The queued run starts only after the first one finishes, so the count reaches 2 only
        // after the event loop turns.
        QTRY_COMPARE(held.ran.size(), 2);
        QCOMPARE(held.ran.at(1), QStringList({"b", "c"}));
        QVERIFY(!second->done && !third->done);

        held.gates.at(1).complete();
        QTRY_VERIFY(second->done && third->done);
        QCOMPARE(second->value, QStringList({"b", "c"}));
        QCOMPARE(third->value, second->value);
        QVERIFY(!runs.isRunning());
        QCOMPARE(held.ran.size(), 2);
    }

    void aFailureReachesEveryCallerOfItsRunOnly()
    {
        HeldJob held;
        JoinedRuns<QStringList, QStringList> runs(held.job(), joined);
        const auto first = start(runs, "a");
        const auto second = start(runs, "b");
        const auto third = start(runs, "c");
        held.failNext = true;
        held.gates.at(0).complete();
        QTRY_VERIFY(first->done);
        QCOMPARE(first->failure, "run failed");

        held.failNext = true;
        // After the first run fails, the queued run starts on its own, and its gate appears only
        // once the event loop has turned.
        QTRY_COMPARE(held.gates.size(), 2);
        held.gates.at(1).complete();
        QTRY_VERIFY(second->done && third->done);
        QCOMPARE(second->failure, "run failed");
        QCOMPARE(third->failure, "run failed");

        // The next caller starts afresh.
        const auto fourth = start(runs, "d");
        QTRY_COMPARE(held.gates.size(), 3);
        held.gates.at(2).complete();
        QTRY_VERIFY(fourth->done);
        QCOMPARE(fourth->value, QStringList({"d"}));
    }

    // Callers still waiting when the runs go end with a default answer; the run in flight ends
    // without touching what is gone.
    void waitingCallersEndQuietlyWhenTheRunsGo()
    {
        HeldJob held;
        auto runs = std::make_unique<JoinedRuns<QStringList, QStringList>>(held.job(), joined);
        const auto first = start(*runs, "a");
        const auto second = start(*runs, "b");
        // The runs are destroyed while run "a" is still held at its gate and "b" is queued.
        runs.reset();
        QTRY_VERIFY(first->done && second->done);
        QVERIFY(first->value.isEmpty() && first->failure.isEmpty());
        QVERIFY(second->value.isEmpty() && second->failure.isEmpty());
        // Releasing the gate after the runs are gone must not start the queued "b", so ran stays
        // at one entry.
        held.gates.at(0).complete();
        QCoreApplication::processEvents();
        QCOMPARE(held.ran.size(), 1);
    }
};

TAMSEL_TEST(JoinedRunsTest)
#include "joined_runs_test.moc"
