/*
 * Admits decodings against thread, large-picture and memory limits: each Turn joins the waiting
 * list, _dispatch sorts it by rank and admits what fits, and the Turn's destructor releases its
 * share and dispatches again.
 */
#include "utils/decode_queue.h"

#include "utils/completion.h"

#include <QThread>

#include <algorithm>
#include <tuple>

struct DecodeQueue::Entry
{
    qint64 heldBytes = 0;
    std::shared_ptr<const Order> order;
    quint64 arrival = 0;
    Completion admitted;
    bool running = false;

    bool large() const { return heldBytes > largeBytes; }
    // Earlier in the order: on screen, smaller, sooner.
    auto rank() const { return std::make_tuple(order && !order->onScreen, heldBytes, arrival); }
};

// At least two threads, so one can always be kept from large decodings.
DecodeQueue::DecodeQueue(int threads) : _threads(std::max(2, threads))
{
    _pool.setMaxThreadCount(_threads);
}

DecodeQueue::~DecodeQueue()
{
    // At exit the pictures still waiting are dropped and those being decoded are let end.
    _pool.clear();
    _pool.waitForDone();
}

int DecodeQueue::threadsForThisMachine()
{
    // For example, 12 cores give 6, clamped to 4; 2 cores give 1, raised to 2.
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

DecodeQueue::Turn::Turn(DecodeQueue &queue, qint64 heldBytes, std::shared_ptr<const Order> order)
    : _queue(queue), _entry(std::make_shared<Entry>())
{
    _entry->heldBytes = std::max<qint64>(0, heldBytes);
    _entry->order = std::move(order);
    _entry->arrival = ++queue._arrivals;
    queue._waiting.push_back(_entry);
    queue._dispatch();
}

DecodeQueue::Turn::~Turn()
{
    // Runs whether the entry was admitted or still waiting, so a coroutine dropped before its turn
    // leaves the list too.
    _queue._leave(_entry);
}

QCoro::Task<> DecodeQueue::Turn::admitted()
{
    const Completion admitted = _entry->admitted;
    co_await admitted.wait();
}

bool DecodeQueue::_admits(const Entry &entry) const
{
    if (_running >= _threads)
        return false;
    // With 4 threads, a large decoding waits while 3 large ones run.
    if (entry.large() && _runningLarge >= _threads - 1)
        return false;
    // One larger than the budget runs alone.
    return _running == 0 || _runningBytes + entry.heldBytes <= heldBudget;
}

void DecodeQueue::_dispatch()
{
    // Re-sorted on each pass because onScreen may change while an entry waits.
    _waiting.sort([](const std::shared_ptr<Entry> &a, const std::shared_ptr<Entry> &b) {
        return a->rank() < b->rank();
    });
    for (auto it = _waiting.begin(); it != _waiting.end() && _running < _threads;) {
        const std::shared_ptr<Entry> entry = *it;
        // A refused entry stays in place and later ones are still tried: with 100 MiB running, a
        // 70 MiB entry waits while a 40 MiB one is admitted.
        if (!_admits(*entry)) {
            ++it;
            continue;
        }
        it = _waiting.erase(it);
        entry->running = true;
        ++_running;
        _runningLarge += entry->large() ? 1 : 0;
        _runningBytes += entry->heldBytes;
        entry->admitted.complete();
    }
}

void DecodeQueue::_leave(const std::shared_ptr<Entry> &entry)
{
    if (!entry->running) {
        _waiting.remove(entry);
        return;
    }
    entry->running = false;
    --_running;
    _runningLarge -= entry->large() ? 1 : 0;
    _runningBytes -= entry->heldBytes;
    _dispatch();
}
