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
    QStringList operations;
    int hanging = 0;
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

QCoro::Task<> MemorySecureStore::_gate(std::shared_ptr<State> state, bool reading)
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
    if (state->mode == Mode::fail)
        throw SecureStoreError("secure store failure (scripted)");
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(const QString &key)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    state->operations.append(QStringLiteral("read:") + name);
    co_await _gate(state, true);
    const bool memoryOnly = state->mode == Mode::memoryOnly;
    const QHash<QString, QString> &held = memoryOnly ? state->thisRun : state->values;
    const auto found = held.constFind(name);
    if (found != held.constEnd())
        co_return *found;
    // As the desktop store: what the key store holds is not known.
    if (memoryOnly && !state->removedThisRun.contains(name))
        throw SecureStoreUnanswered("no key store answered (scripted)");
    co_return std::nullopt;
}

QCoro::Task<SecureStore::Persistence> MemorySecureStore::write(const QString &key,
                                                               const QString &value)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    const QString secret = value;
    state->operations.append(QStringLiteral("write:") + name);
    co_await _gate(state, false);
    if (state->mode == Mode::memoryOnly) {
        state->thisRun.insert(name, secret);
        state->removedThisRun.remove(name);
        co_return Persistence::thisRunOnly;
    }
    state->values.insert(name, secret);
    co_return Persistence::lasting;
}

QCoro::Task<> MemorySecureStore::remove(const QString &key)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    state->operations.append(QStringLiteral("remove:") + name);
    co_await _gate(state, false);
    state->thisRun.remove(name);
    state->removedThisRun.insert(name);
    if (state->mode != Mode::memoryOnly)
        state->values.remove(name);
}

void MemorySecureStore::setMode(Mode mode)
{
    _state->mode = mode;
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
