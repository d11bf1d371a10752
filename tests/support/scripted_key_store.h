#pragma once

#include "utils/keychain_secure_store.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// A key store behind the desktop store (a KeychainSecureStore::Backend) whose calls tests
// script one by one, as a Secret Service that refuses, withholds or delays chosen calls. What
// it holds (values) outlives every store made over it, as a keyring outlives the app: a
// restart is a new KeychainSecureStore over the same key store.
//
// A call takes effect when its answer is given: a late write is stored when it is answered,
// a withheld one only if it is released. A store that is gone no longer hears the answers of
// its calls, but what they do to the key store still happens (the keyring carries out a call
// whose caller has ended).
class ScriptedKeyStore
{
public:
    using Operation = KeychainSecureStore::Backend::Operation;

    enum class Fault {
        refuse,   // answers with an error at once
        withhold, // never answers (until released)
        late,     // answers, carried out, after `delay`
        timeOut,  // after `delay`, the key store's own timeout ("Timeout was reached"): not
                  // carried out
    };

    ScriptedKeyStore();
    ~ScriptedKeyStore();
    ScriptedKeyStore(const ScriptedKeyStore &) = delete;
    ScriptedKeyStore &operator=(const ScriptedKeyStore &) = delete;

    // A new backend over this key store.
    std::unique_ptr<KeychainSecureStore::Backend> backend();
    // A KeychainSecureStore over this key store as SecureStore::instance(): the app's store as a
    // start makes it, with the given bound on each answer.
    KeychainSecureStore &install(std::chrono::milliseconds answerBound);

    // The calls of `operation` on `key` ("*": on any key) meet the fault, after the first
    // `passing` ones, `times` times (-1: until clearScripts). A key's own script comes before
    // the one for any key; a later script for the same replaces the earlier.
    void script(Operation operation, const QString &key, Fault fault,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0), int passing = 0,
                int times = -1);
    void clearScripts();
    // Every call of the operation that is not scripted otherwise is answered after `delay`.
    void setDelay(Operation operation, std::chrono::milliseconds delay);

    // Runs at each call, before the key store does anything with it (tests take what it holds
    // then, as a crash at that moment would leave it).
    void setCallHook(std::function<void()> hook);

    // Answers every withheld call now, carried out (a keyring unlocked at last); late calls keep
    // their time.
    void releaseWithheld();
    // Forgets the withheld calls: they are never answered nor carried out (their run ended).
    void dropWithheld();
    // Tells the stores made over it that it changed (the Secret Service's CollectionChanged).
    void announceChange();
    // The key store restarts, keeping what it holds: every call of a client whose session is
    // older is refused as the Secret Service does ("The session does not exist") until that
    // client opens a new session. `announce`: its service is seen coming back on the bus.
    void restartService(bool announce);
    // Sessions opened so far, one per client and one per reopening.
    int sessionsOpened() const;

    QHash<QString, QString> values() const;
    void setValue(const QString &key, const QString &value);
    bool contains(const QString &key) const;
    // Each call as "read:<key>", "write:<key>" or "remove:<key>", in call order.
    QStringList operations() const;
    void clearOperations();
    // Calls not answered yet (late or withheld).
    int unansweredCount() const;

private:
    struct Shared;
    class Backend;
    std::shared_ptr<Shared> _shared;
};
