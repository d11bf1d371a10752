#pragma once

#include "utils/secure_store.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// SecureStore on the desktop's key store (Secret Service through QtKeychain), never with its
// plaintext fallback. Every operation asks the key store and tells its caller what it answered:
// done, refused (an error), or nothing within the bound.
//
// An answer that comes after the bound is not thrown away: a late read is what the key holds
// for the rest of the run, a late write or removal is lasting after all, and answersAgain rises
// so that whoever waits on something unknown asks again. Once a call is overdue the key store
// is still asked, but nobody waits for it until it answers a call again: meanwhile calls report
// no answer at once, and their own answers count whenever they come (the first one ends the
// wait). It is never switched off for the run, except when there is none at all (no session
// bus, no backend): then it is not asked again, and one clear message says so. Without a
// session bus the key store is never asked (asking would start a bus).
//
// A call that failed (refused, or ended by the key store's own timeout, which tells nothing of
// what the key holds) is asked again by its owner once the key store next answers anything:
// answersAgain rises at the first call carried out after it. A call that fails again once it
// was asked so waits for news of the key store itself: a change it announces (a keyring
// unlocked), or the service coming back on the bus; either raises answersAgain too.
//
// A key store that restarted has forgotten this run's session: a call that fails for that
// opens a new session and is made once more, so the run reaches the key store again.
//
// A write that the key store did not take is held in memory for the rest of the run (reads
// answer it), and nothing goes to the preferences. What the key store answered once is kept: a
// read that later fails is served from it.
class KeychainSecureStore : public SecureStore
{
public:
    static constexpr std::chrono::milliseconds defaultAnswerBound{10'000};

    // How the calls reach the key store: the desktop's goes through QtKeychain to the Secret
    // Service; tests put a scripted key store in its place.
    class Backend
    {
    public:
        enum class Operation { read, write, remove };
        struct Answer
        {
            enum class Kind {
                done,
                notFound,
                refused,     // an error of the key store's
                timedOut,    // no reply before the key store's own timeout: nothing is known
                sessionGone, // the key store has no session of this client (it restarted)
                noBackend,
            };
            Kind kind = Kind::done;
            QString text;   // what a read found
            QString detail; // the key store's error, for the log
        };

        virtual ~Backend();
        // Starts one call; `answered` runs once the key store answers, however late. A call
        // the key store never answers never runs it.
        virtual void start(Operation operation, const QString &key, const QString &value,
                           std::function<void(Answer)> answered) = 0;
        // `changed` runs whenever the key store announces a change that may let it answer what
        // it refused (a collection unlocked), and when its service comes (back) on the bus.
        // Default: the key store announces nothing.
        virtual void watchChanges(std::function<void()> changed);
        // Forgets this client's session with the key store, so that the next call opens a new
        // one. Default: there is no session to forget.
        virtual void reopenSession();
    };

    // An empty service name uses the application name; no backend: QtKeychain's.
    explicit KeychainSecureStore(const QString &serviceName = QString(),
                                 std::chrono::milliseconds answerBound = defaultAnswerBound,
                                 std::unique_ptr<Backend> backend = nullptr);
    ~KeychainSecureStore() override;

    QCoro::Task<SecureStoreResult> read(const QString &key) override;
    QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) override;
    QCoro::Task<SecureStoreResult> remove(const QString &key) override;
    bool holdsForThisRunOnly(const QString &key) const override;

    // True while what is written lives in memory only: there is no key store, or it let a call
    // pass its bound and answered none since.
    bool isMemoryOnly() const;

private:
    struct State;
    struct Call;
    using Operation = Backend::Operation;
    using Answer = Backend::Answer;

    // The answer within the bound (none: none came, or a call was already overdue).
    QCoro::Task<std::optional<Answer>> _ask(Operation operation, QString key, QString value);
    // Hands the call to the key store; one that finds its session gone opens a new one and is
    // made once more.
    static void _start(const std::shared_ptr<Backend> &backend, const std::shared_ptr<State> &state,
                       const std::shared_ptr<Call> &call);
    // Takes an answer, in time or late; answersAgain rises when the key store carries out a
    // call that a caller waited for in vain.
    static void _answered(State &state, const Call &call, const Answer &answer);
    // Keeps what a late answer tells: what a read found, a write or removal that is lasting.
    static void _lateAnswer(State &state, const Call &call, const Answer &answer);
    // Notes (and logs) a call that failed.
    static void _noteOutcome(State &state, Operation operation, const QString &key,
                             const std::optional<Answer> &answer);
    static void _announceAnswersAgain();
    static SecureStoreResult _failure(const State &state, const std::optional<Answer> &answer);

    // News of the key store itself: whatever failed is worth asking again.
    static void _keyStoreChanged(State &state);

    std::shared_ptr<State> _state;
    std::shared_ptr<Backend> _backend;
    std::chrono::milliseconds _answerBound;
};
