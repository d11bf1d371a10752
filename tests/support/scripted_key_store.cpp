/*
 * Simulates a keyring shared by every backend made over one ScriptedKeyStore: each Backend holds
 * the same Shared state, so values, scripts, pending calls and the call log outlive any store
 * built on it. A call goes through Backend::start, which logs it, checks its session generation
 * and the script, then either answers an error later through a timer, or queues a Pending entry
 * that a timer or releaseWithheld settles, or that dropWithheld or a restart discards. Settling
 * carries the call out on the values and answers only if the issuing backend's listening flag is
 * still true. restartService bumps the generation, so older sessions fail until reopened.
 */
#include "support/scripted_key_store.h"

#include "utils/secure_store.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

// Builds the prefix of each entry in the operations log; the empty string is only reached for a
// value outside the three enumerators.
QString operationName(ScriptedKeyStore::Operation operation)
{
    switch (operation) {
    case ScriptedKeyStore::Operation::read:
        return QStringLiteral("read");
    case ScriptedKeyStore::Operation::write:
        return QStringLiteral("write");
    case ScriptedKeyStore::Operation::remove:
        return QStringLiteral("remove");
    }
    return QString();
}

} // namespace

struct ScriptedKeyStore::Shared
{
    // One scripted fault: passing counts the calls let through before it applies, and times counts
    // how often it still applies, where a negative value means without limit and zero means used
    // up.
    struct Script
    {
        Fault fault = Fault::refuse;
        std::chrono::milliseconds delay{0};
        int passing = 0;
        int times = -1;
    };
    // A call queued until settled; listening is shared with the backend that made it, so the
    // answer is dropped once that backend is destroyed, while the effect on values still happens.
    struct Pending
    {
        quint64 id = 0;
        Operation operation = Operation::read;
        QString key;
        QString value;
        std::function<void(KeychainSecureStore::Backend::Answer)> answered;
        std::shared_ptr<bool> listening;
        bool withheld = false;
    };

    QHash<QString, QString> values;
    QStringList operations;
    std::map<std::pair<Operation, QString>, Script> scripts;
    std::map<Operation, std::chrono::milliseconds> delays;
    std::vector<Pending> unanswered;
    std::vector<std::pair<std::shared_ptr<bool>, std::function<void()>>> watchers;
    // What each backend does when the service comes back on the bus: a new session.
    std::vector<std::pair<std::shared_ptr<bool>, std::function<void()>>> sessionReopeners;
    // Ids start at 1 and only grow, so settle finds each pending call by id even after earlier
    // ones were erased.
    quint64 nextId = 1;
    std::function<void()> callHook;
    // Bumped by each restart of the key store: a session opened before it is gone.
    quint64 serviceGeneration = 0;
    int sessionsOpened = 0;

    // Carries the call out on the key store and answers it to a store still listening.
    void carryOut(const Pending &call)
    {
        // The answer keeps its constructed state unless a read finds text, or a read or remove
        // misses the key; a write overwrites any earlier value.
        KeychainSecureStore::Backend::Answer answer;
        using Kind = KeychainSecureStore::Backend::Answer::Kind;
        switch (call.operation) {
        case Operation::read:
            if (values.contains(call.key))
                answer.text = values.value(call.key);
            else
                answer.kind = Kind::notFound;
            break;
        case Operation::write:
            values.insert(call.key, call.value);
            break;
        case Operation::remove:
            if (!values.remove(call.key))
                answer.kind = Kind::notFound;
            break;
        }
        // The effect on values has already happened above, whether or not the caller is still
        // listening.
        if (*call.listening)
            call.answered(answer);
    }

    // Copies the call before erasing it, since erase invalidates the iterator; an id no longer
    // queued (settled, dropped or cleared by a restart) does nothing.
    void settle(quint64 id)
    {
        for (auto it = unanswered.begin(); it != unanswered.end(); ++it) {
            if (it->id == id) {
                const Pending call = *it;
                unanswered.erase(it);
                carryOut(call);
                return;
            }
        }
    }

    // The script for this call, counting it against the scripts' passing calls.
    std::optional<Script> scriptFor(Operation operation, const QString &key)
    {
        // The key's own script is tried before the one for any key. Example: with passing 2 and
        // times 1, the first two calls get no script, the third gets the fault and sets times to
        // 0, and later calls skip it and fall through to the "*" script. A passing call on the
        // key's script returns at once, without looking at the "*" one.
        for (const QString &name : {key, QStringLiteral("*")}) {
            auto found = scripts.find({operation, name});
            if (found == scripts.end())
                continue;
            Script &script = found->second;
            if (script.passing > 0) {
                --script.passing;
                return std::nullopt;
            }
            if (script.times == 0)
                continue;
            if (script.times > 0)
                --script.times;
            return script;
        }
        return std::nullopt;
    }
};

class ScriptedKeyStore::Backend : public KeychainSecureStore::Backend
{
public:
    // The session opens at the current generation; the reopener is registered with the listening
    // flag, so restartService skips it after this backend is destroyed, and the captured this is
    // only called while that flag holds.
    explicit Backend(std::shared_ptr<Shared> shared)
        : _shared(std::move(shared)), _listening(std::make_shared<bool>(true))
    {
        reopenSession();
        _shared->sessionReopeners.emplace_back(_listening, [this] { reopenSession(); });
    }
    // Clears the flag shared with its pending calls, timers, watchers and reopener instead of
    // unregistering them.
    ~Backend() override { *_listening = false; }

    void start(Operation operation, const QString &key, const QString &value,
               std::function<void(Answer)> answered) override
    {
        // The hook runs before the call is logged or touches values.
        if (_shared->callHook)
            _shared->callHook();
        _shared->operations.append(operationName(operation) + QLatin1Char(':') + key);
        // A session from before a restart is answered sessionGone before any script is looked at,
        // so no script's passing or times count is used up.
        if (_session != _shared->serviceGeneration) {
            Answer gone;
            gone.kind = Answer::Kind::sessionGone;
            gone.detail = QStringLiteral("error 7: The session does not exist (scripted)");
            answerLater(std::chrono::milliseconds(0), answered, gone);
            return;
        }
        const std::optional<Shared::Script> script = _shared->scriptFor(operation, key);
        // Refusal and timeout answer without queuing, so they never change values nor count as
        // unanswered; the timeout only waits its scripted delay.
        if (script && script->fault == Fault::refuse) {
            Answer refusal;
            refusal.kind = Answer::Kind::refused;
            refusal.detail = QStringLiteral("error 5: refused (scripted)");
            answerLater(std::chrono::milliseconds(0), answered, refusal);
            return;
        }
        if (script && script->fault == Fault::timeOut) {
            Answer timeout;
            timeout.kind = Answer::Kind::timedOut;
            timeout.detail = QStringLiteral("error 7: Timeout was reached (scripted)");
            answerLater(script->delay, answered, timeout);
            return;
        }
        // Withheld, late and unscripted calls are all queued; a withheld one stays there until
        // releaseWithheld, dropWithheld or a restart.
        const bool withheld = script && script->fault == Fault::withhold;
        Shared::Pending call{_shared->nextId++,   operation,  key,     value,
                             std::move(answered), _listening, withheld};
        _shared->unanswered.push_back(call);
        if (withheld)
            return;
        // A script's delay wins even when it is zero; the delay from setDelay applies only when no
        // script matched.
        std::chrono::milliseconds delay = script ? script->delay : std::chrono::milliseconds(0);
        if (!script) {
            const auto slow = _shared->delays.find(operation);
            if (slow != _shared->delays.end())
                delay = slow->second;
        }
        // The timer holds only a weak reference, so a ScriptedKeyStore destroyed before it fires
        // leaves nothing to settle; settling by id also skips calls a restart cleared.
        const std::weak_ptr<Shared> weak = _shared;
        QTimer::singleShot(delay, qApp, [weak, id = call.id] {
            if (const std::shared_ptr<Shared> shared = weak.lock())
                shared->settle(id);
        });
    }

    void watchChanges(std::function<void()> changed) override
    {
        _shared->watchers.emplace_back(_listening, std::move(changed));
    }

    // Counted at every opening, the constructor's included, for sessionsOpened.
    void reopenSession() override
    {
        _session = _shared->serviceGeneration;
        ++_shared->sessionsOpened;
    }

private:
    // Answered as the Secret Service does: after the call returns, to a store still listening.
    void answerLater(std::chrono::milliseconds delay, std::function<void(Answer)> answered,
                     Answer answer) const
    {
        // Captures the shared listening flag rather than this, so the timer may fire after the
        // backend is gone.
        QTimer::singleShot(delay, qApp, [listening = _listening, answered, answer] {
            if (*listening)
                answered(answer);
        });
    }

    std::shared_ptr<Shared> _shared;
    std::shared_ptr<bool> _listening;
    quint64 _session = 0;
};

ScriptedKeyStore::ScriptedKeyStore() : _shared(std::make_shared<Shared>()) { }

ScriptedKeyStore::~ScriptedKeyStore() = default;

std::unique_ptr<KeychainSecureStore::Backend> ScriptedKeyStore::backend()
{
    return std::make_unique<Backend>(_shared);
}

// Returns a reference into the store just handed to SecureStore; it stays valid only while that
// instance is not replaced.
KeychainSecureStore &ScriptedKeyStore::install(std::chrono::milliseconds answerBound)
{
    auto store = std::make_unique<KeychainSecureStore>(QStringLiteral("tamsel-scripted"),
                                                       answerBound, backend());
    KeychainSecureStore &installed = *store;
    SecureStore::setInstance(std::move(store));
    return installed;
}

void ScriptedKeyStore::script(Operation operation, const QString &key, Fault fault,
                              std::chrono::milliseconds delay, int passing, int times)
{
    // Replaces any script for the same operation and key, starting its passing and times counts
    // afresh.
    _shared->scripts[{operation, key}] = Shared::Script{fault, delay, passing, times};
}

void ScriptedKeyStore::clearScripts()
{
    // Delays are cleared too, so later unscripted calls are answered after zero delay.
    _shared->scripts.clear();
    _shared->delays.clear();
}

void ScriptedKeyStore::setDelay(Operation operation, std::chrono::milliseconds delay)
{
    _shared->delays[operation] = delay;
}

void ScriptedKeyStore::setCallHook(std::function<void()> hook)
{
    _shared->callHook = std::move(hook);
}

void ScriptedKeyStore::releaseWithheld()
{
    // Ids are gathered first because settle erases from unanswered, which would invalidate a loop
    // over it; each call is then carried out and answered at once, not through a timer.
    std::vector<quint64> ids;
    for (const Shared::Pending &call : _shared->unanswered) {
        if (call.withheld)
            ids.push_back(call.id);
    }
    for (const quint64 id : ids)
        _shared->settle(id);
}

void ScriptedKeyStore::dropWithheld()
{
    // Withheld calls have no timer, so once erased they are neither carried out nor answered.
    std::erase_if(_shared->unanswered, [](const Shared::Pending &call) { return call.withheld; });
}

void ScriptedKeyStore::announceChange()
{
    // Iterates a copy, so a watcher that registers another during the call does not disturb the
    // loop.
    const auto watchers = _shared->watchers;
    for (const auto &[listening, changed] : watchers) {
        if (*listening)
            changed();
    }
}

void ScriptedKeyStore::restartService(bool announce)
{
    // Pending calls are cleared, so their timers find no id to settle and their effects never
    // happen.
    ++_shared->serviceGeneration;
    // The calls it had not answered die with it.
    _shared->unanswered.clear();
    // Without an announcement, backends keep their old session and every call fails with
    // sessionGone until reopenSession is called.
    if (!announce)
        return;
    // Copied for the same reason as in announceChange; sessions reopen before watchers hear of the
    // change.
    const auto reopeners = _shared->sessionReopeners;
    for (const auto &[listening, reopen] : reopeners) {
        if (*listening)
            reopen();
    }
    announceChange();
}

int ScriptedKeyStore::sessionsOpened() const
{
    return _shared->sessionsOpened;
}

QHash<QString, QString> ScriptedKeyStore::values() const
{
    return _shared->values;
}

void ScriptedKeyStore::setValue(const QString &key, const QString &value)
{
    _shared->values.insert(key, value);
}

bool ScriptedKeyStore::contains(const QString &key) const
{
    return _shared->values.contains(key);
}

QStringList ScriptedKeyStore::operations() const
{
    return _shared->operations;
}

void ScriptedKeyStore::clearOperations()
{
    _shared->operations.clear();
}

int ScriptedKeyStore::unansweredCount() const
{
    return int(_shared->unanswered.size());
}
