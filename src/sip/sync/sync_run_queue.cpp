/*
 * Coalesces calls to one job. run() either starts the driving loop or joins the single queued run.
 * _drive() runs the job back to back, moving the queued run to current after each one ends.
 */
#include "sip/sync/sync_run_queue.h"

#include "utils/unawaited.h"

QCoro::Task<SyncRunResult> SyncRunQueue::run()
{
    std::shared_ptr<Run> awaited;
    if (!_current) {
        _current = std::make_shared<Run>();
        awaited = _current;
        // Only a caller that finds nothing current starts the loop; every other caller only waits.
        runUnawaited(_drive());
    } else {
        if (!_queued)
            _queued = std::make_shared<Run>();
        awaited = _queued;
    }
    co_await awaited->finished.wait();
    if (awaited->outcome.failure)
        std::rethrow_exception(awaited->outcome.failure);
    co_return *awaited->outcome.value;
}

QCoro::Task<> SyncRunQueue::_drive()
{
    while (_current) {
        const std::shared_ptr<Run> running = _current;
        running->outcome = co_await outcomeOf(_job());
        // The queued run becomes current before waiters of the finished one resume. With none
        // queued, _current becomes null and the loop ends.
        _current = std::exchange(_queued, nullptr);
        running->finished.complete();
    }
}
