#pragma once

#include "utils/completion.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <utility>

// What a job of JoinedRuns takes when its callers ask for nothing in particular.
struct NoRequest
{ };

// Keeps the runs of one job apart: while a run is in flight, the first caller that asks for
// another queues exactly one more, which starts when the current run ends; every later caller
// joins that queued run, its request merged into the queued one (by default the queued request
// stands). Each caller gets the outcome of the run it waited for (a failure is thrown to every
// caller of that run). Callers still waiting when the JoinedRuns goes get a default result: their
// owner is going too.
template<typename Result, typename Request = NoRequest>
class JoinedRuns
{
public:
    using Job = std::function<QCoro::Task<Result>(Request)>;
    using Merge = std::function<Request(const Request &queued, const Request &incoming)>;

    explicit JoinedRuns(Job job, Merge merge = keepQueued)
        : _state(std::make_shared<State>(std::move(job), std::move(merge)))
    { }
    JoinedRuns(const JoinedRuns &) = delete;
    JoinedRuns &operator=(const JoinedRuns &) = delete;
    ~JoinedRuns()
    {
        _state->gone = true;
        for (const std::shared_ptr<Run> &run : {_state->current, _state->queued}) {
            if (run)
                run->finished.complete();
        }
    }

    QCoro::Task<Result> run(Request request = Request())
    {
        const std::shared_ptr<State> state = _state;
        std::shared_ptr<Run> awaited;
        if (!state->current) {
            state->current = std::make_shared<Run>(std::move(request));
            awaited = state->current;
            runUnawaited(drive(state));
        } else if (!state->queued) {
            state->queued = std::make_shared<Run>(std::move(request));
            awaited = state->queued;
        } else {
            state->queued->request = state->merge(state->queued->request, request);
            awaited = state->queued;
        }
        co_await awaited->finished.wait();
        if (awaited->outcome.failure)
            std::rethrow_exception(awaited->outcome.failure);
        co_return awaited->outcome.value.value_or(Result());
    }

    bool isRunning() const { return _state->current != nullptr; }
    bool hasQueuedRun() const { return _state->queued != nullptr; }

private:
    struct Run
    {
        explicit Run(Request asked) : request(std::move(asked)) { }
        Request request;
        Completion finished;
        TaskOutcome<Result> outcome;
    };
    struct State
    {
        State(Job runJob, Merge mergeRequests)
            : job(std::move(runJob)), merge(std::move(mergeRequests))
        { }
        Job job;
        Merge merge;
        std::shared_ptr<Run> current;
        std::shared_ptr<Run> queued;
        bool gone = false;
    };

    static Request keepQueued(const Request &queued, const Request &) { return queued; }

    // Holds the state, not the JoinedRuns, so that a run that outlives its owner ends quietly.
    static QCoro::Task<> drive(std::shared_ptr<State> state)
    {
        while (state->current && !state->gone) {
            const std::shared_ptr<Run> running = state->current;
            running->outcome = co_await outcomeOf(state->job(running->request));
            if (state->gone)
                co_return;
            state->current = std::exchange(state->queued, nullptr);
            running->finished.complete();
        }
    }

    std::shared_ptr<State> _state;
};
