#include "support/memory_secure_store.h"

#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

struct MemorySecureStore::State
{
    Mode mode = Mode::normal;
    QHash<QString, QString> values;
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

QCoro::Task<> MemorySecureStore::_gate(std::shared_ptr<State> state)
{
    while (state->mode == Mode::hang) {
        if (!state->release) {
            state->release = std::make_unique<QPromise<void>>();
            state->release->start();
        }
        QFuture<void> released = state->release->future();
        ++state->hanging;
        co_await released;
        --state->hanging;
        if (state->mode == Mode::hang && state->release && state->release->future().isFinished())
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
    co_await _gate(state);
    const auto found = state->values.constFind(name);
    if (found == state->values.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemorySecureStore::write(const QString &key, const QString &value)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    const QString secret = value;
    state->operations.append(QStringLiteral("write:") + name);
    co_await _gate(state);
    state->values.insert(name, secret);
}

QCoro::Task<> MemorySecureStore::remove(const QString &key)
{
    std::shared_ptr<State> state = _state;
    const QString name = key;
    state->operations.append(QStringLiteral("remove:") + name);
    co_await _gate(state);
    state->values.remove(name);
}

void MemorySecureStore::setMode(Mode mode)
{
    _state->mode = mode;
    if (mode != Mode::hang && _state->release) {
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
