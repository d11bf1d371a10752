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
// plaintext fallback. Every operation asks the key store and tells its caller what it answered:
// done, refused (an error), or nothing within the bound. A write that the key store did not take
// is held in memory for the rest of the run (and reads answer it), and nothing goes to the
// preferences. What the key store answered once is kept: a read that later fails is served
// from it, also when a read of another key never answered. A key store that gave no answer, or
// none at all (no session bus, no backend), is not asked again in this run: waiting once is
// enough, and one clear message says so. Without a session bus the key store is never asked
// (asking would start a bus).
class KeychainSecureStore : public SecureStore
{
public:
    static constexpr std::chrono::milliseconds defaultAnswerBound{10'000};

    // An empty service name uses the application name.
    explicit KeychainSecureStore(const QString &serviceName = QString(),
                                 std::chrono::milliseconds answerBound = defaultAnswerBound);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<Persistence> write(const QString &key, const QString &value) override;
    QCoro::Task<Persistence> remove(const QString &key) override;

    // True once the key store is no longer asked in this run: what is written from then on
    // lives in memory only.
    bool isMemoryOnly() const { return _state != State::keyStore; }

private:
    // noSessionBus: not asked yet, and never to be asked.
    enum class State { keyStore, noSessionBus, noBackend, silent };

    struct Outcome
    {
        bool answered = false;
        int error = 0; // QKeychain::Error
        QString errorString;
        QString text;
    };

    QCoro::Task<Outcome> _run(QKeychain::Job *job);
    // The failure an unsuccessful outcome stands for, after logging it (and, for a key store
    // that is not there or did not answer, no longer asking it).
    Persistence _failed(const QString &operation, const QString &key, const Outcome &outcome);
    // Without a session bus: the one message of the fallback, at the first operation.
    void _noteNoSessionBus(const QString &operation, const QString &key);

    QString _serviceName;
    std::chrono::milliseconds _answerBound;
    State _state = State::keyStore;
    bool _fallbackLogged = false;
    // What each key holds as far as this run knows: answered by the key store, or written or
    // removed by this run (none: holds nothing).
    QHash<QString, std::optional<QString>> _known;
    // Keys whose value in _known the key store has not taken: only this run holds it.
    QSet<QString> _heldInMemory;
};
