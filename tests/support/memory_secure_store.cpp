/*
 * An in-memory SecureStore for tests, whose operations all share one State through a shared_ptr.
 * Each read, write or remove logs itself, then passes _gate, which fails it in fail mode or parks
 * it on a shared promise in the hang modes. It then meets any scripted failure for its key and the
 * memoryOnly rules. values stands for what the key store keeps. thisRun and removedThisRun hold
 * writes and removals the key store did not take, and they override values on read. answered
 * remembers earlier read results, so reads under a scripted failure can still be served.
 */
#include "support/memory_secure_store.h"

#include <QFuture>
#include <QPromise>
#include <QSet>

#include <qcorofuture.h>

struct MemorySecureStore::State
{
    Mode mode = Mode::normal;
    QHash<QString, QString> values;
    QHash<QString, QString> thisRun;
    QSet<QString> removedThisRun;
    QHash<QString, std::optional<QString>> answered;    // what reads were answered
    QHash<QString, MemorySecureStore::Script> scripted; // "operation:key"
    QStringList operations;
    // The number of coroutines suspended in _gate right now.
    int hanging = 0;
    // One promise shared by every waiting operation; finishing it wakes them all at once.
    std::unique_ptr<QPromise<void>> release;
};

MemorySecureStore::MemorySecureStore() : _state(std::make_shared<State>()) { }

MemorySecureStore::~MemorySecureStore()
{
    // Hanging operations go on (against the shared state) rather than wait forever.
    if (_state->release)
        _state->release->finish();
}

namespace {
bool holdsBack(MemorySecureStore::Mode mode, bool reading)
{
    return mode == MemorySecureStore::Mode::hang
            || (reading && mode == MemorySecureStore::Mode::hangReads);
}
} // namespace

// This loops because an operation woken while the mode is a hang mode again with no release must
// wait on a fresh promise. A release that exists but is already finished while the mode still
// holds back can only come from the destructor, so the operation goes on.
QCoro::Task<bool> MemorySecureStore::_gate(std::shared_ptr<State> state, bool reading)
{
    while (holdsBack(state->mode, reading)) {
        if (!state->release) {
            state->release = std::make_unique<QPromise<void>>();
            state->release->start();
        }
        QFuture<void> released = state->release->future();
        ++state->hanging;
        co_await released;
        --state->hanging;
        if (holdsBack(state->mode, reading) && state->release
            && state->release->future().isFinished())
            break; // the store went away while hanging
    }
    // Only fail mode closes the gate. An operation released by the destructor under hang mode
    // proceeds as if normal.
    co_return state->mode != Mode::fail;
}

namespace {
// The scripted failure of this call, if any: a script for the key, or for every key ("*"),
// that has let its first calls through.
std::optional<MemorySecureStore::Failure>
scriptedFailure(QHash<QString, MemorySecureStore::Script> &scripted, const QString &operation,
                const QString &key)
{
    // The key's own script is looked up before "*", and only the first script found counts down
    // its passing calls. For example, answer("read", "*", refused, 2) lets two reads of any key
    // through and refuses the third.
    for (const QString &name : {key, QStringLiteral("*")}) {
        const auto found = scripted.find(operation + QLatin1Char(':') + name);
        if (found == scripted.end())
            continue;
        if (found->passing > 0) {
            --found->passing;
            return std::nullopt;
        }
        return found->failure;
    }
    return std::nullopt;
}

SecureStoreResult failureOf(MemorySecureStore::Failure failure)
{
    return failure == MemorySecureStore::Failure::refused
            ? SecureStoreResult::refused(QStringLiteral("the key store refused (scripted)"))
            : SecureStoreResult::unanswered(QStringLiteral("no key store answered (scripted)"));
}

SecureStoreResult failed()
{
    return SecureStoreResult::refused(QStringLiteral("secure store failure (scripted)"));
}
} // namespace

QCoro::Task<SecureStoreResult> MemorySecureStore::read(const QString &key)
{
    // The key and the state are copied before the first suspension, because the reference
    // parameter may not outlive it.
    std::shared_ptr<State> state = _state;
    const QString name = key;
    state->operations.append(QStringLiteral("read:") + name);
    const bool open = co_await _gate(state, true);
    if (!open)
        co_return failed();
    // Under a scripted failure, a read still answers from this run's write, then this run's
    // removal, then an earlier answer, and fails only when none applies.
    if (const auto failure = scriptedFailure(state->scripted, QStringLiteral("read"), name)) {
        if (state->thisRun.contains(name))
            co_return SecureStoreResult::done(state->thisRun.value(name));
        if (state->removedThisRun.contains(name))
            co_return SecureStoreResult::done();
        if (state->answered.contains(name))
            co_return SecureStoreResult::done(state->answered.value(name));
        co_return failureOf(*failure);
    }
    const bool memoryOnly = state->mode == Mode::memoryOnly;
    if (!memoryOnly && state->thisRun.contains(name)) // a write the key store did not take
        co_return SecureStoreResult::done(state->thisRun.value(name));
    if (!memoryOnly && state->removedThisRun.contains(name))
        co_return SecureStoreResult::done(); // removed by this run, whatever the key store said
    // In memoryOnly mode only this run's writes are visible, and nothing is recorded in answered.
    const QHash<QString, QString> &held = memoryOnly ? state->thisRun : state->values;
    const auto found = held.constFind(name);
    if (found != held.constEnd()) {
        if (!memoryOnly)
            state->answered.insert(name, *found);
        co_return SecureStoreResult::done(*found);
    }
    // A miss is remembered as an answer with no value, so a later scripted read failure on this
    // key gives done() with no value.
    if (!memoryOnly)
        state->answered.insert(name, std::nullopt);
    // As the desktop store: what the key store holds is not known.
    if (memoryOnly && !state->removedThisRun.contains(name))
        co_return failureOf(Failure::unanswered);
    co_return SecureStoreResult::done();
}

QCoro::Task<SecureStoreResult> MemorySecureStore::write(const QString &key, const QString &value)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    const QString secret = value;
    state->operations.append(QStringLiteral("write:") + name);
    const bool open = co_await _gate(state, false);
    if (!open)
        co_return failed();
    // The write is held for this run only and reported unanswered, while values stays as it was.
    if (state->mode == Mode::memoryOnly) {
        state->thisRun.insert(name, secret);
        state->removedThisRun.remove(name);
        co_return failureOf(Failure::unanswered);
    }
    if (const auto failure = scriptedFailure(state->scripted, QStringLiteral("write"), name)) {
        state->thisRun.insert(name, secret);
        state->removedThisRun.remove(name);
        co_return failureOf(*failure);
    }
    // On success the lasting value is written, and any this-run override is dropped so reads see
    // values again.
    state->values.insert(name, secret);
    state->answered.insert(name, secret);
    state->thisRun.remove(name);
    state->removedThisRun.remove(name);
    co_return SecureStoreResult::done();
}

QCoro::Task<SecureStoreResult> MemorySecureStore::remove(const QString &key)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    state->operations.append(QStringLiteral("remove:") + name);
    const bool open = co_await _gate(state, false);
    if (!open)
        co_return failed();
    // This-run state changes before the mode and script checks. Even a removal that fails hides
    // the key for this run, while values keeps it.
    state->thisRun.remove(name);
    state->removedThisRun.insert(name);
    if (state->mode == Mode::memoryOnly)
        co_return failureOf(Failure::unanswered);
    if (const auto failure = scriptedFailure(state->scripted, QStringLiteral("remove"), name))
        co_return failureOf(*failure);
    state->values.remove(name);
    state->answered.insert(name, std::nullopt);
    co_return SecureStoreResult::done();
}

bool MemorySecureStore::holdsForThisRunOnly(const QString &key) const
{
    // The key is held for this run only if there is a held write, or a removal that never reached
    // values.
    return _state->thisRun.contains(key)
            || (_state->removedThisRun.contains(key) && _state->values.contains(key));
}

void MemorySecureStore::answer(const QString &operation, const QString &key, Failure failure,
                               int passing)
{
    Script script;
    script.failure = failure;
    script.passing = passing;
    // This replaces any earlier script for the same operation and key, which resets its passing
    // count.
    _state->scripted.insert(operation + QLatin1Char(':') + key, script);
}

void MemorySecureStore::answerNormally()
{
    _state->scripted.clear();
}

void MemorySecureStore::setMode(Mode mode)
{
    _state->mode = mode;
    // Release is moved out before it is finished, so woken operations find no release and are not
    // mistaken for the store going away.
    if (mode != Mode::hang && mode != Mode::hangReads && _state->release) {
        std::unique_ptr<QPromise<void>> release = std::move(_state->release);
        release->finish();
    }
}

MemorySecureStore::Mode MemorySecureStore::mode() const
{
    return _state->mode;
}

QHash<QString, QString> MemorySecureStore::values() const
{
    return _state->values;
}

void MemorySecureStore::setValue(const QString &key, const QString &value)
{
    // This seeds values directly: nothing is logged, and answered and the this-run sets are left
    // untouched.
    _state->values.insert(key, value);
}

QHash<QString, QString> MemorySecureStore::heldForThisRun() const
{
    return _state->thisRun;
}

bool MemorySecureStore::contains(const QString &key) const
{
    return _state->values.contains(key);
}

QStringList MemorySecureStore::operations() const
{
    return _state->operations;
}

int MemorySecureStore::hangingCount() const
{
    return _state->hanging;
}
