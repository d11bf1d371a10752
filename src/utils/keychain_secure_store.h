#pragma once

#include "utils/secure_store.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>

namespace QKeychain {
class Job;
}

// SecureStore on the desktop's key store (Secret Service through QtKeychain), never with its
// plaintext fallback. When the key store does not answer (no session bus, no backend, an error,
// or no answer within the bound) the store logs one clear message and keeps secrets in memory
// for the rest of the run, and every later write answers Persistence::thisRunOnly; nothing goes
// to the preferences. A read of a key this run neither wrote nor removed then throws
// SecureStoreUnanswered: whether the key store holds a secret is not known, which is not the same
// as holding none. Without a session bus the key store is never asked (asking would start a bus).
// Removing still asks the key store while it may exist, so that a logout is not undone at the
// next start.
class KeychainSecureStore : public SecureStore
{
public:
    static constexpr std::chrono::milliseconds defaultAnswerBound{10'000};

    // An empty service name uses the application name.
    explicit KeychainSecureStore(const QString &serviceName = QString(),
                                 std::chrono::milliseconds answerBound = defaultAnswerBound);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<Persistence> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    // True once the key store has failed in this run: secrets now live in memory only.
    bool isMemoryOnly() const { return _state != State::keyStore; }

private:
    // noSessionBus: not asked yet, and never to be asked.
    enum class State { keyStore, noSessionBus, noBackend, failing };

    struct Outcome
    {
        bool answered = false;
        int error = 0; // QKeychain::Error
        QString errorString;
        QString text;
    };

    QCoro::Task<Outcome> _run(QKeychain::Job *job);
    void _fallBack(const QString &operation, const QString &key, const Outcome &outcome);
    // Without a session bus: the one message of the fallback, at the first operation.
    void _noteNoSessionBus(const QString &operation, const QString &key);

    QString _serviceName;
    std::chrono::milliseconds _answerBound;
    State _state = State::keyStore;
    QHash<QString, QString> _memory;
    QSet<QString> _removedThisRun; // known to hold nothing, although the key store did not say
};
