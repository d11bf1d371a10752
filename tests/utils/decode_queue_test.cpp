#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/decode_queue.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

constexpr qint64 mebibyte = DecodeQueue::mebibyte;

// Decodings that hold their worker until let go, and the order they started in.
class Jobs
{
public:
    explicit Jobs(DecodeQueue &queue) : _queue(queue) { }
    ~Jobs()
    {
        for (auto &[name, gate] : _gates)
            gate->release(1);
        // Every one let go ends; the queue goes only after them.
        for (const auto &job : _jobs)
            (void)QTest::qWaitFor([&job] { return job->outcome.done; }, 10'000);
    }

    // Queues `name`, holding `heldBytes`, on screen or not; `fails`: it throws once let go.
    void add(const QString &name, qint64 heldBytes, bool onScreen = true, bool fails = false)
    {
        auto gate = std::make_shared<QSemaphore>();
        _gates[name] = gate;
        auto order = std::make_shared<DecodeQueue::Order>();
        order->onScreen = onScreen;
        auto job = std::make_unique<Job>();
        std::function<int()> work = [this, name, gate, fails] {
            {
                QMutexLocker lock(&_mutex);
                _started.append(name);
            }
            gate->acquire();
            if (fails)
                throw std::runtime_error("unreadable");
            return 1;
        };
        job->running = TaskRunnerDetail::collect(_queue.run<int>(heldBytes, order, work),
                                                 &job->outcome, &job->value);
        _jobs.push_back(std::move(job));
    }

    // Lets `name` end and waits until the queue took its end in.
    [[nodiscard]] bool finish(const QString &name)
    {
        const int before = _queue.running() + _queue.waiting();
        _gates[name]->release(1);
        return QTest::qWaitFor([&] { return _queue.running() + _queue.waiting() < before; },
                               10'000);
    }

    QStringList started()
    {
        QMutexLocker lock(&_mutex);
        return _started;
    }

    // Waits until `count` have started.
    [[nodiscard]] bool waitForStarted(int count)
    {
        return QTest::qWaitFor([&] { return started().size() >= count; }, 10'000);
    }

private:
    struct Job
    {
        TaskRunnerDetail::Outcome outcome;
        std::optional<int> value;
        QCoro::Task<> running;
    };

    DecodeQueue &_queue;
    QMutex _mutex;
    QStringList _started;
    std::map<QString, std::shared_ptr<QSemaphore>> _gates;
    std::deque<std::unique_ptr<Job>> _jobs;
};

} // namespace

// The order pictures are decoded in: what is on screen, then the smaller, then the earlier; one
// thread always left to small pictures; the memory of what runs at once bounded.
class DecodeQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sizedToTheMachine()
    {
        const int threads = DecodeQueue::threadsForThisMachine();
        QVERIFY(threads >= 2 && threads <= 4);
        QCOMPARE(DecodeQueue(threads).pool().maxThreadCount(), threads);
    }

    // With every thread taken, what waits starts on screen first, the smallest first, the
    // earliest of equals first; off screen last, even when it came first and is small.
    void takesWhatIsOnScreenAndSmallFirst()
    {
        DecodeQueue queue(2);
        Jobs jobs(queue);
        jobs.add("busy 1", mebibyte);
        jobs.add("busy 2", mebibyte);
        QVERIFY(jobs.waitForStarted(2));
        jobs.add("off screen, small", mebibyte, false);
        jobs.add("on screen, 8 MiB", 8 * mebibyte);
        jobs.add("on screen, 2 MiB", 2 * mebibyte);
        jobs.add("on screen, 2 MiB, later", 2 * mebibyte);
        QCOMPARE(queue.waiting(), 4);
        const QStringList expected = {"on screen, 2 MiB", "on screen, 2 MiB, later",
                                      "on screen, 8 MiB", "off screen, small"};
        QString running = QStringLiteral("busy 1");
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY(jobs.finish(running));
            QVERIFY(jobs.waitForStarted(3 + i));
            running = jobs.started().last();
            QCOMPARE(running, expected[i]);
        }
    }

    // Large decodings never take the last thread: a small one starts at once beside them; and
    // one that fails frees its thread as one that ends does.
    void leavesOneThreadToSmallPictures()
    {
        DecodeQueue queue(3);
        Jobs jobs(queue);
        jobs.add("large 1", 40 * mebibyte, true, true);
        jobs.add("large 2", 40 * mebibyte);
        jobs.add("large 3", 40 * mebibyte);
        QVERIFY(jobs.waitForStarted(2));
        QCOMPARE(queue.running(), 2);
        QCOMPARE(queue.waiting(), 1);
        jobs.add("small", mebibyte);
        QVERIFY(jobs.waitForStarted(3));
        QCOMPARE(jobs.started().last(), QStringLiteral("small"));
        QVERIFY(jobs.finish("large 1")); // it fails
        QVERIFY(jobs.waitForStarted(4));
        QCOMPARE(jobs.started().last(), QStringLiteral("large 3"));
    }

    // What runs at once holds at most the budget: a second 100 MiB decoding waits though threads
    // are free, small ones run beside the first; one larger than the budget runs alone.
    void boundsTheMemoryOfWhatRunsAtOnce()
    {
        DecodeQueue queue(4);
        Jobs jobs(queue);
        jobs.add("100 MiB", 100 * mebibyte);
        jobs.add("100 MiB again", 100 * mebibyte);
        jobs.add("small", mebibyte);
        QVERIFY(jobs.waitForStarted(2));
        // The two start together, in whichever order their threads get going.
        QStringList together = jobs.started();
        together.sort();
        QCOMPARE(together, (QStringList{"100 MiB", "small"}));
        QCOMPARE(queue.waiting(), 1);
        QVERIFY(jobs.finish("100 MiB"));
        QVERIFY(jobs.waitForStarted(3));
        QCOMPARE(jobs.started().last(), QStringLiteral("100 MiB again"));
        jobs.add("past the budget", 200 * mebibyte);
        QVERIFY(jobs.finish("100 MiB again"));
        QCOMPARE(queue.waiting(), 1); // the small one still runs
        QVERIFY(jobs.finish("small"));
        QVERIFY(jobs.waitForStarted(4));
        QCOMPARE(jobs.started().last(), QStringLiteral("past the budget"));
        QCOMPARE(queue.running(), 1);
    }
};

TAMSEL_TEST(DecodeQueueTest)
#include "decode_queue_test.moc"
