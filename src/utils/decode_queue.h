#pragma once

#include "utils/worker_task.h"

#include <QThreadPool>

#include <qcorotask.h>

#include <functional>
#include <list>
#include <memory>

// The order in which pictures from outside are decoded, on a few worker threads sized to the
// machine, so that a costly picture delays only itself:
//  - what is on screen goes first, then the smaller before the larger (by the memory its
//    decoding holds, which its header told), then the earlier;
//  - large pictures take all threads but one, which stays free for the small ones;
//  - the decodings running at once hold at most `heldBudget` between them; one larger than that
//    runs only alone.
// Admission and bookkeeping happen on the thread that awaits (the window's); only the work runs
// on a worker, and it must be pure (bytes in, a value out).
class DecodeQueue
{
public:
    // Where a picture stands when its turn is weighed; whoever shows it may change it while
    // it waits (a row scrolled into sight).
    struct Order
    {
        bool onScreen = true;
    };

    // What a decoding holds at once (its header tells it before anything is decoded).
    static constexpr qint64 mebibyte = 1024 * 1024;
    static constexpr qint64 heldBudget = 160 * mebibyte;
    // A decoding holding more than this is large: one thread is always kept from them.
    static constexpr qint64 largeBytes = 16 * mebibyte;

    explicit DecodeQueue(int threads);
    ~DecodeQueue();
    DecodeQueue(const DecodeQueue &) = delete;
    DecodeQueue &operator=(const DecodeQueue &) = delete;

    // The threads a machine gets: half its cores, two at least and four at most.
    static int threadsForThisMachine();

    // Runs `work` on a worker once its turn comes, and completes on the awaiting thread with
    // its value or its failure. `heldBytes` is what the work holds at once.
    template<typename T>
    QCoro::Task<T> run(qint64 heldBytes, std::shared_ptr<const Order> order,
                       std::function<T()> work)
    {
        Turn turn(*this, heldBytes, std::move(order));
        co_await turn.admitted();
        T value = co_await onWorker<T>(_pool, std::move(work));
        co_return value;
    }

    // The worker threads. Tests occupy them to see that nothing decodes elsewhere.
    QThreadPool &pool() { return _pool; }
    int threads() const { return _threads; }
    // Decodings running and waiting (tests).
    int running() const { return _running; }
    int waiting() const { return int(_waiting.size()); }

private:
    struct Entry;
    // One decoding's place: waiting until admitted, counted as running until it ends, whether
    // it ends by its value, its failure, or its coroutine going.
    class Turn
    {
    public:
        Turn(DecodeQueue &queue, qint64 heldBytes, std::shared_ptr<const Order> order);
        ~Turn();
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        QCoro::Task<> admitted();

    private:
        DecodeQueue &_queue;
        std::shared_ptr<Entry> _entry;
    };

    void _dispatch();
    bool _admits(const Entry &entry) const;
    void _leave(const std::shared_ptr<Entry> &entry);

    const int _threads;
    QThreadPool _pool;
    std::list<std::shared_ptr<Entry>> _waiting;
    quint64 _arrivals = 0;
    int _running = 0;
    int _runningLarge = 0;
    qint64 _runningBytes = 0;
};
