#pragma once

#include "utils/secure_store.h"

#include <QHash>
#include <QStringList>

#include <memory>

// A SecureStore in memory for tests. What it holds (values()) stands for what a key store keeps
// across restarts. It records every operation and can be told to fail (every operation is
// refused), to hang (operations wait until the mode is changed, then go on under the
// new mode; hangReads holds back reads only), or to behave as the desktop store does once its
// key store stopped answering (memoryOnly: writes are held apart, for this run only, and answer
// unanswered; reads see only those, and answer unanswered for a key this run neither wrote nor
// removed; removes forget only those).
//
// Chosen calls can be made to fail as the desktop store reports them (answer): a write that is
// refused or unanswered is held for this run and says so, a removal leaves the stored value, and
// a read is served from what this run wrote or was answered before for the key, else it is
// refused or unanswered.
class MemorySecureStore : public SecureStore
{
public:
    enum class Mode { normal, fail, hang, hangReads, memoryOnly };

    MemorySecureStore();
    ~MemorySecureStore() override;

    QCoro::Task<SecureStoreResult> read(const QString &key) override;
    QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) override;
    QCoro::Task<SecureStoreResult> remove(const QString &key) override;
    bool holdsForThisRunOnly(const QString &key) const override;

    enum class Failure { refused, unanswered };
    struct Script
    {
        Failure failure = Failure::refused;
        int passing = 0;
    };
    // The calls of the operation ("read", "write" or "remove") on the key ("*": on any key)
    // fail so, after the first `passing` ones, until answerNormally.
    void answer(const QString &operation, const QString &key, Failure failure, int passing = 0);
    void answerNormally();

    void setMode(Mode mode);
    Mode mode() const;

    // What the store holds lastingly, seeded or inspected directly.
    QHash<QString, QString> values() const;
    // What memoryOnly mode held for this run.
    QHash<QString, QString> heldForThisRun() const;
    void setValue(const QString &key, const QString &value);
    bool contains(const QString &key) const;
    // Each operation as "read:<key>", "write:<key>" or "remove:<key>", in call order.
    QStringList operations() const;
    // Operations waiting in hang mode.
    int hangingCount() const;

private:
    struct State;
    // False when the store refuses every operation (fail mode).
    static QCoro::Task<bool> _gate(std::shared_ptr<State> state, bool reading);

    std::shared_ptr<State> _state;
};
