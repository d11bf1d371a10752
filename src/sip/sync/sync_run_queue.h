#pragma once

#include "sip/sync/sync_run_result.h"
#include "utils/completion.h"
#include "utils/task_outcome.h"

#include <qcorotask.h>

#include <functional>
#include <memory>

// Keeps the runs of one job apart: while a run is in flight, the first caller that asks for
// another queues exactly one more, which starts when the current run ends; every later caller
// joins that queued run. Each caller gets the outcome of the run it waited for (a failure is
// thrown to every caller of that run).
class SyncRunQueue
{
public:
    using Job = std::function<QCoro::Task<SyncRunResult>()>;

    explicit SyncRunQueue(Job job) : _job(std::move(job)) { }

    QCoro::Task<SyncRunResult> run();
    bool isRunning() const { return _current != nullptr; }
    bool hasQueuedRun() const { return _queued != nullptr; }

private:
    struct Run
    {
        Completion finished;
        TaskOutcome<SyncRunResult> outcome;
    };

    QCoro::Task<> _drive();

    Job _job;
    std::shared_ptr<Run> _current;
    std::shared_ptr<Run> _queued;
};
