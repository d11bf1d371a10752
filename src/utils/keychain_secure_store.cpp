#include "utils/keychain_secure_store.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QElapsedTimer>
#include <QHash>
#include <QLibrary>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

using Backend = KeychainSecureStore::Backend;

QString operationName(Backend::Operation operation)
{
    switch (operation) {
    case Backend::Operation::read:
        return QStringLiteral("read");
    case Backend::Operation::write:
        return QStringLiteral("write");
    case Backend::Operation::remove:
        return QStringLiteral("remove");
    }
    return QString();
}

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

// One call, as the store tells calls apart for asking again: "read:<key>" and the like.
QString callName(Backend::Operation operation, const QString &key)
{
    return operationName(operation) + QLatin1Char(':') + key;
}

QString where(Backend::Operation operation, const QString &key)
{
    return QStringLiteral(" operation=") + operationName(operation) + QStringLiteral(" key=") + key;
}

// The desktop's key store: QtKeychain jobs on the Secret Service.
class QtKeychainBackend : public Backend
{
public:
    explicit QtKeychainBackend(const QString &serviceName) : _serviceName(serviceName) { }

    void start(Operation operation, const QString &key, const QString &value,
               std::function<void(Answer)> answered) override
    {
        QKeychain::Job *job = nullptr;
        switch (operation) {
        case Operation::read:
            job = new QKeychain::ReadPasswordJob(_serviceName);
            break;
        case Operation::write: {
            auto *writer = new QKeychain::WritePasswordJob(_serviceName);
            writer->setTextData(value);
            job = writer;
            break;
        }
        case Operation::remove:
            job = new QKeychain::DeletePasswordJob(_serviceName);
            break;
        }
        job->setAutoDelete(false); // deleted once it finishes, also when nobody waits any more
        job->setInsecureFallback(false);
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [answered](QKeychain::Job *finished) {
            answered(answerOf(finished));
            finished->deleteLater();
        });
        job->start();
    }

    // The Secret Service tells of a collection that changed (unlocked, or an item added) with
    // CollectionChanged. QtDBus connects signals to named slots only: a zero-interval timer's
    // start() takes the signal, which also joins a burst of them into one call. A service that
    // comes (back) on the bus is a key store that restarted: its old session is gone.
    void watchChanges(std::function<void()> changed) override
    {
        if (!SessionBus::exists())
            return;
        auto *relay = new QTimer(qApp);
        relay->setSingleShot(true);
        relay->setInterval(0);
        QObject::connect(relay, &QTimer::timeout, relay, std::move(changed));
        QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.secrets"),
                                              QStringLiteral("/org/freedesktop/secrets"),
                                              QStringLiteral("org.freedesktop.Secret.Service"),
                                              QStringLiteral("CollectionChanged"), relay,
                                              SLOT(start()));
        auto *service = new QDBusServiceWatcher(QStringLiteral("org.freedesktop.secrets"),
                                                QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForRegistration, relay);
        QObject::connect(service, &QDBusServiceWatcher::serviceRegistered, relay,
                         [this, relay](const QString &) {
                             reopenSession();
                             relay->start();
                         });
        _relay = relay;
    }

    // libsecret opens its session once, with the process-wide service object, and offers only
    // to drop that object: the next call makes a new one, with a new session.
    void reopenSession() override
    {
        using Disconnect = void (*)();
        static const auto disconnect = reinterpret_cast<Disconnect>(
                QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
        if (disconnect)
            disconnect();
    }

    ~QtKeychainBackend() override { delete _relay; }

private:
    static Answer answerOf(QKeychain::Job *job)
    {
        Answer answer;
        switch (job->error()) {
        case QKeychain::NoError:
            answer.kind = Answer::Kind::done;
            if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(job))
                answer.text = reader->textData();
            return answer;
        case QKeychain::EntryNotFound:
            answer.kind = Answer::Kind::notFound;
            return answer;
        default:
            break;
        }
        answer.detail = QStringLiteral("error %1: %2")
                                .arg(QString::number(job->error()), job->errorString());
        // An error because no session bus can be reached is no key store at all, not a refusal.
        const bool noBackend = job->error() == QKeychain::NoBackendAvailable
                || !SessionBus::exists() || !QDBusConnection::sessionBus().isConnected();
        if (noBackend)
            answer.kind = Answer::Kind::noBackend;
        else if (isSessionGone(job->errorString()))
            answer.kind = Answer::Kind::sessionGone;
        else if (isTimeout(job->errorString()))
            answer.kind = Answer::Kind::timedOut;
        else
            answer.kind = Answer::Kind::refused;
        return answer;
    }

    // libsecret keeps the session it opened with the Secret Service for the whole process; a
    // key store that restarted knows it no more ("The session does not exist", "The session
    // wrapping the secret does not exist").
    static bool isSessionGone(const QString &error)
    {
        static const QRegularExpression gone(QStringLiteral("\\bsession\\b.*\\bdoes not exist"),
                                             QRegularExpression::CaseInsensitiveOption);
        return gone.match(error).hasMatch() || error.contains(QLatin1String("Error.NoSession"));
    }

    // The key store's own timeout (GLib's "Timeout was reached", D-Bus's missing reply) and a
    // service that is not there now: no answer, which tells nothing of what a key holds.
    static bool isTimeout(const QString &error)
    {
        return error.contains(QLatin1String("Timeout was reached"), Qt::CaseInsensitive)
                || error.contains(QLatin1String("Error.NoReply"))
                || error.contains(QLatin1String("Did not receive a reply"), Qt::CaseInsensitive)
                || error.contains(QLatin1String("Error.ServiceUnknown"))
                || error.contains(QLatin1String("Error.NameHasNoOwner"));
    }

    QString _serviceName;
    QPointer<QTimer> _relay; // the application may have deleted it already
};

} // namespace

KeychainSecureStore::Backend::~Backend() = default;

void KeychainSecureStore::Backend::watchChanges(std::function<void()>) { }

void KeychainSecureStore::Backend::reopenSession() { }

// What this run knows of the key store, shared with the calls still out, which may answer after
// the store is gone.
struct KeychainSecureStore::State
{
    QString boundText;
    bool noBackend = false;
    // No session bus: the key store is never asked, and the first operation says so.
    bool noSessionBusNoted = false;
    // Told once per outage that secrets are held in memory.
    bool fallbackLogged = false;
    // A call went past its bound, and no call was answered since: nobody waits for the key
    // store until it answers again.
    bool unresponsive = false;
    // What each key holds as far as this run knows: answered by the key store, or written or
    // removed by this run (none: holds nothing).
    QHash<QString, std::optional<QString>> known;
    // Keys whose value in `known` the key store has not taken: only this run holds it.
    QSet<QString> heldInMemory;
    // Per key, how many writes and removals this run made: an answer to an older call than the
    // last one changes nothing.
    QHash<QString, quint64> generation;
    // A read of the key in flight, joined by later reads of it.
    QHash<QString, std::shared_ptr<Call>> reads;
    // Calls ("operation:key") that failed since answersAgain last rose: the next call the key
    // store carries out raises it, and they move to `askedAgain`.
    QSet<QString> failedSinceAsked;
    // Calls that failed, answersAgain rose for, and that have not been carried out since: a
    // failure of one of them again waits for news of the key store itself.
    QSet<QString> askedAgain;
};

struct KeychainSecureStore::Call
{
    Operation operation = Operation::read;
    QString key;
    QString value; // what a write writes (the run holds it anyway)
    quint64 generation = 0;
    bool madeAgain = false; // in a new session, after the key store had forgotten the old one
    Completion settled;
    std::optional<Answer> answer;
    bool overdue = false; // its caller had no answer
    QElapsedTimer clock;
};

KeychainSecureStore::KeychainSecureStore(const QString &serviceName,
                                         std::chrono::milliseconds answerBound,
                                         std::unique_ptr<Backend> backend)
    : _state(std::make_shared<State>()), _backend(std::move(backend)), _answerBound(answerBound)
{
    QString service = serviceName;
    if (service.isEmpty())
        service = QCoreApplication::applicationName();
    if (service.isEmpty())
        service = QStringLiteral("tamsel");
    if (!_backend) {
        _backend = std::make_shared<QtKeychainBackend>(service);
        // Without a session bus nothing may be asked: asking would start one.
        _state->noBackend = !SessionBus::exists();
    }
    _state->boundText = QStringLiteral("no answer within %1 ms").arg(qint64(answerBound.count()));
    const std::weak_ptr<State> weak = _state;
    _backend->watchChanges([weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->noBackend)
            return;
        log(QStringLiteral(
                "KeychainSecureStore: 鍵ストアが変更を通知しました（未確定の操作を再試行）"));
        _keyStoreChanged(*state);
    });
}

KeychainSecureStore::~KeychainSecureStore() = default;

bool KeychainSecureStore::holdsForThisRunOnly(const QString &key) const
{
    return _state->heldInMemory.contains(key);
}

bool KeychainSecureStore::isMemoryOnly() const
{
    return _state->noBackend || _state->unresponsive;
}

void KeychainSecureStore::_announceAnswersAgain()
{
    // Told after the current step, once for a burst of answers.
    static bool queued = false;
    if (queued)
        return;
    queued = true;
    QTimer::singleShot(0, qApp, [] {
        queued = false;
        SecureStore::answersAgain().bump();
    });
}

QCoro::Task<std::optional<KeychainSecureStore::Answer>>
KeychainSecureStore::_ask(Operation operation, QString key, QString value)
{
    // Nothing of `this` after the wait: the store may be replaced (and gone) meanwhile, and the
    // wait still ends with its bound.
    const std::shared_ptr<State> state = _state;
    std::shared_ptr<Call> call;
    if (operation == Operation::read)
        call = state->reads.value(key);
    if (!call) {
        call = std::make_shared<Call>();
        call->operation = operation;
        call->key = key;
        call->generation = state->generation.value(key);
        call->clock.start();
        if (operation == Operation::read)
            state->reads.insert(key, call);
        call->value = value;
        _start(_backend, state, call);
    }
    // Nobody waits for a key store that let a call pass its bound, until it answers one; the
    // call still goes, and its answer counts when it comes.
    const bool waits = !call->answer && !state->unresponsive;
    if (waits)
        co_await call->settled.wait(_answerBound);
    // A copy: a co_return of an lvalue is moved from, and later readers of a joined read need
    // the answer too.
    if (call->answer)
        co_return std::optional<Answer>(call->answer);
    call->overdue = true;
    state->unresponsive = true;
    if (!state->askedAgain.contains(callName(operation, key)))
        state->failedSinceAsked.insert(callName(operation, key));
    co_return std::nullopt;
}

void KeychainSecureStore::_start(const std::shared_ptr<Backend> &backend,
                                 const std::shared_ptr<State> &state,
                                 const std::shared_ptr<Call> &call)
{
    const std::weak_ptr<Backend> weakBackend = backend;
    const std::weak_ptr<State> weak = state;
    backend->start(call->operation, call->key, call->value,
                   [weakBackend, weak, call](Answer answer) {
                       if (call->answer)
                           return; // answered once already
                       const std::shared_ptr<State> alive = weak.lock();
                       const std::shared_ptr<Backend> backend = weakBackend.lock();
                       // The key store restarted and forgot this client's session: a new one,
                       // and the call once more.
                       if (answer.kind == Answer::Kind::sessionGone && !call->madeAgain && alive
                           && backend) {
                           call->madeAgain = true;
                           log(QStringLiteral("KeychainSecureStore: 鍵ストアのセッションが失われた"
                                              "ため、新しいセッションでやり直します")
                                       + where(call->operation, call->key),
                               answer.detail);
                           backend->reopenSession();
                           _start(backend, alive, call);
                           return;
                       }
                       call->answer = answer;
                       if (alive)
                           _answered(*alive, *call, answer);
                       call->settled.complete();
                   });
}

void KeychainSecureStore::_answered(State &state, const Call &call, const Answer &answer)
{
    if (call.operation == Operation::read) {
        const auto joined = state.reads.constFind(call.key);
        if (joined != state.reads.constEnd() && joined->get() == &call)
            state.reads.erase(joined);
    }
    if (call.overdue)
        _lateAnswer(state, call, answer);
    if (answer.kind == Answer::Kind::noBackend) {
        state.noBackend = true;
        return;
    }
    const QString id = callName(call.operation, call.key);
    const bool carriedOut =
            answer.kind == Answer::Kind::done || answer.kind == Answer::Kind::notFound;
    if (!carriedOut) {
        // Asked again once the key store carries out a call, unless it was asked again already
        // and failed once more: then news of the key store itself is awaited.
        if (!state.askedAgain.contains(id))
            state.failedSinceAsked.insert(id);
        // The key store's own timeout is no answer.
        if (answer.kind == Answer::Kind::timedOut)
            return;
    }
    // Any answer shows that the key store answers: calls are waited for again.
    state.unresponsive = false;
    state.fallbackLogged = false;
    if (!carriedOut)
        return;
    // The key store carries calls out: whatever failed before is asked again by its owner, and
    // so is a call carried out after its caller was told of no answer.
    state.askedAgain.remove(id);
    if (state.failedSinceAsked.isEmpty() && !call.overdue)
        return;
    state.askedAgain.unite(state.failedSinceAsked);
    state.failedSinceAsked.clear();
    _announceAnswersAgain();
}

void KeychainSecureStore::_keyStoreChanged(State &state)
{
    state.askedAgain.clear();
    state.failedSinceAsked.clear();
    _announceAnswersAgain();
}

void KeychainSecureStore::_lateAnswer(State &state, const Call &call, const Answer &answer)
{
    log(QStringLiteral("KeychainSecureStore: 鍵ストアが遅れて応答しました")
                + where(call.operation, call.key)
                + QStringLiteral(" after=%1ms").arg(call.clock.elapsed()),
        answer.detail);
    if (state.generation.value(call.key) != call.generation)
        return; // a later write or removal of this run replaced it
    switch (answer.kind) {
    case Answer::Kind::done:
    case Answer::Kind::notFound:
        if (call.operation != Operation::read) {
            // The key store took it after all: it is lasting.
            state.heldInMemory.remove(call.key);
        } else if (!state.heldInMemory.contains(call.key)) {
            state.known.insert(call.key,
                               answer.kind == Answer::Kind::done
                                       ? std::optional<QString>(answer.text)
                                       : std::nullopt);
        }
        break;
    case Answer::Kind::refused:
    case Answer::Kind::timedOut:
    case Answer::Kind::sessionGone:
    case Answer::Kind::noBackend:
        break;
    }
}

void KeychainSecureStore::_noteOutcome(State &state, Operation operation, const QString &key,
                                       const std::optional<Answer> &answer)
{
    if (answer && (answer->kind == Answer::Kind::done || answer->kind == Answer::Kind::notFound))
        return;
    if (answer
        && (answer->kind == Answer::Kind::refused || answer->kind == Answer::Kind::sessionGone)) {
        // Refused: the key store is there, and the next operation asks it again.
        log(QStringLiteral("KeychainSecureStore: 鍵ストアが操作を拒否しました")
                    + where(operation, key),
            answer->detail);
        return;
    }
    if (answer && answer->kind == Answer::Kind::noBackend)
        state.noBackend = true;
    if (state.fallbackLogged)
        return;
    state.fallbackLogged = true;
    if (state.noBackend)
        log(QStringLiteral("KeychainSecureStore: 鍵ストアが使えないため、秘密情報はこの実行中だけ"
                           "メモリに保持します（設定ファイルには保存しません）")
                    + where(operation, key),
            answer ? QStringLiteral("no key store available: ") + answer->detail
                   : QStringLiteral("no D-Bus session bus"));
    else
        log(QStringLiteral("KeychainSecureStore: 鍵ストアが応答しないため、応答があるまで秘密情報を"
                           "メモリに保持します（設定ファイルには保存しません）")
                    + where(operation, key),
            answer ? answer->detail : state.boundText);
}

SecureStoreResult KeychainSecureStore::_failure(const State &state,
                                                const std::optional<Answer> &answer)
{
    if (answer
        && (answer->kind == Answer::Kind::refused || answer->kind == Answer::Kind::sessionGone))
        return SecureStoreResult::refused(answer->detail);
    if (answer && answer->kind == Answer::Kind::timedOut)
        return SecureStoreResult::unanswered(answer->detail);
    if (state.noBackend)
        return SecureStoreResult::unanswered(answer ? QStringLiteral("no key store available: ")
                                                             + answer->detail
                                                    : QStringLiteral("no key store available"));
    return SecureStoreResult::unanswered(state.boundText);
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::read(const QString &key)
{
    const QString name = key; // the caller's reference may not outlive the first wait
    const std::shared_ptr<State> state = _state;
    // What this run wrote and the key store did not take is newer than what it holds.
    if (state->heldInMemory.contains(name))
        co_return SecureStoreResult::done(state->known.value(name));
    std::optional<Answer> answer;
    if (state->noBackend) {
        _noteOutcome(*state, Operation::read, name, std::nullopt);
    } else {
        answer = co_await _ask(Operation::read, name, QString());
        _noteOutcome(*state, Operation::read, name, answer);
        if (answer && answer->kind == Answer::Kind::done) {
            state->known.insert(name, answer->text);
            co_return SecureStoreResult::done(answer->text);
        }
        if (answer && answer->kind == Answer::Kind::notFound) {
            state->known.insert(name, std::nullopt);
            co_return SecureStoreResult::done();
        }
    }
    const auto found = state->known.constFind(name);
    if (found != state->known.constEnd())
        co_return SecureStoreResult::done(*found);
    co_return _failure(*state, answer);
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::write(const QString &key, const QString &value)
{
    const QString name = key;
    const QString secret = value;
    const std::shared_ptr<State> state = _state;
    // Held at once, so that this run reads it whatever the key store answers.
    const quint64 generation = ++state->generation[name];
    state->known.insert(name, secret);
    state->heldInMemory.insert(name);
    if (state->noBackend) {
        _noteOutcome(*state, Operation::write, name, std::nullopt);
        co_return _failure(*state, std::nullopt);
    }
    const std::optional<Answer> answer = co_await _ask(Operation::write, name, secret);
    _noteOutcome(*state, Operation::write, name, answer);
    if (answer && answer->kind == Answer::Kind::done) {
        // A later write or removal of this run may have replaced the value meanwhile.
        if (state->generation.value(name) == generation)
            state->heldInMemory.remove(name);
        co_return SecureStoreResult::done();
    }
    co_return _failure(*state, answer);
}

QCoro::Task<SecureStoreResult> KeychainSecureStore::remove(const QString &key)
{
    const QString name = key;
    const std::shared_ptr<State> state = _state;
    // This run holds nothing under the key from now on, whatever the key store answers.
    const quint64 generation = ++state->generation[name];
    state->known.insert(name, std::nullopt);
    state->heldInMemory.insert(name);
    if (state->noBackend) {
        _noteOutcome(*state, Operation::remove, name, std::nullopt);
        co_return _failure(*state, std::nullopt);
    }
    const std::optional<Answer> answer = co_await _ask(Operation::remove, name, QString());
    _noteOutcome(*state, Operation::remove, name, answer);
    if (answer && (answer->kind == Answer::Kind::done || answer->kind == Answer::Kind::notFound)) {
        if (state->generation.value(name) == generation)
            state->heldInMemory.remove(name);
        co_return SecureStoreResult::done();
    }
    co_return _failure(*state, answer);
}
