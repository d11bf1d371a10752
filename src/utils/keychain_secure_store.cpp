#include "utils/keychain_secure_store.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/session_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

template<typename JobType>
JobType *newJob(const QString &service, const QString &key)
{
    auto *job = new JobType(service);
    job->setAutoDelete(false); // deleted after it finishes, also when we stopped waiting
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecureStore::KeychainSecureStore(const QString &serviceName,
                                         std::chrono::milliseconds answerBound)
    : _serviceName(serviceName), _answerBound(answerBound)
{
    if (_serviceName.isEmpty())
        _serviceName = QCoreApplication::applicationName();
    if (_serviceName.isEmpty())
        _serviceName = QStringLiteral("tamsel");
    if (!SessionBus::exists())
        _state = State::noSessionBus;
}

void KeychainSecureStore::_noteNoSessionBus(const QString &operation, const QString &key)
{
    if (_state != State::noSessionBus)
        return;
    Outcome outcome;
    outcome.answered = true;
    outcome.error = QKeychain::NoBackendAvailable;
    outcome.errorString = QStringLiteral("no D-Bus session bus");
    _failed(operation, key, outcome);
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString &key)
{
    const QString name = key; // the caller's reference may not outlive the first wait
    _noteNoSessionBus(QStringLiteral("read"), name);
    // What this run wrote and the key store did not take is newer than what it holds.
    if (_heldInMemory.contains(name))
        co_return _known.value(name);
    Persistence failure = Persistence::unanswered;
    if (_state == State::keyStore) {
        const Outcome outcome =
                co_await _run(newJob<QKeychain::ReadPasswordJob>(_serviceName, name));
        if (outcome.answered && outcome.error == QKeychain::NoError) {
            _known.insert(name, outcome.text);
            co_return outcome.text;
        }
        if (outcome.answered && outcome.error == QKeychain::EntryNotFound) {
            _known.insert(name, std::nullopt);
            co_return std::nullopt;
        }
        failure = _failed(QStringLiteral("read"), name, outcome);
    }
    const auto found = _known.constFind(name);
    if (found != _known.constEnd())
        co_return *found;
    if (failure == Persistence::refused)
        throw SecureStoreRefused(QStringLiteral("the key store refused to read ") + name);
    throw SecureStoreUnanswered(QStringLiteral("no key store answered: cannot read ") + name);
}

QCoro::Task<SecureStore::Persistence> KeychainSecureStore::write(const QString &key,
                                                                 const QString &value)
{
    const QString name = key;
    const QString secret = value;
    _noteNoSessionBus(QStringLiteral("write"), name);
    // Held at once, so that this run reads it whatever the key store answers.
    _known.insert(name, secret);
    _heldInMemory.insert(name);
    if (_state != State::keyStore)
        co_return Persistence::unanswered;
    auto *job = newJob<QKeychain::WritePasswordJob>(_serviceName, name);
    job->setTextData(secret);
    const Outcome outcome = co_await _run(job);
    if (outcome.answered && outcome.error == QKeychain::NoError) {
        // A later write of this run may have replaced the value meanwhile.
        if (_known.value(name) == std::optional<QString>(secret))
            _heldInMemory.remove(name);
        co_return Persistence::lasting;
    }
    co_return _failed(QStringLiteral("write"), name, outcome);
}

QCoro::Task<SecureStore::Persistence> KeychainSecureStore::remove(const QString &key)
{
    const QString name = key;
    _noteNoSessionBus(QStringLiteral("remove"), name);
    // This run holds nothing under the key from now on, whatever the key store answers.
    _known.insert(name, std::nullopt);
    _heldInMemory.insert(name);
    // Removing still asks a key store that stopped answering: a logout must not come back at
    // the next start when the key store answers again.
    if (_state == State::noBackend)
        co_return Persistence::unanswered;
    const Outcome outcome = co_await _run(newJob<QKeychain::DeletePasswordJob>(_serviceName, name));
    if (outcome.answered
        && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)) {
        if (!_known.value(name))
            _heldInMemory.remove(name);
        co_return Persistence::lasting;
    }
    co_return _failed(QStringLiteral("remove"), name, outcome);
}

QCoro::Task<KeychainSecureStore::Outcome> KeychainSecureStore::_run(QKeychain::Job *job)
{
    // The answer or the bound, whichever comes first, settles the wait; only an answer that
    // came first fills the outcome.
    auto outcome = std::make_shared<Outcome>();
    const Completion settled;

    // The job and its timer go together when the job finishes; a job that never answers
    // outlives the wait, which ends at the bound.
    auto *timer = new QTimer(job);
    timer->setSingleShot(true);
    QObject::connect(
            job, &QKeychain::Job::finished, job, [outcome, settled](QKeychain::Job *finished) {
                if (!settled.isDone()) {
                    outcome->answered = true;
                    outcome->error = finished->error();
                    outcome->errorString = finished->errorString();
                    if (auto *reader = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                        outcome->text = reader->textData();
                    settled.complete();
                }
                finished->deleteLater();
            });
    QObject::connect(timer, &QTimer::timeout, job, [settled] { settled.complete(); });
    timer->start(_answerBound);
    job->start();
    co_await settled.wait();
    co_return *outcome;
}

SecureStore::Persistence KeychainSecureStore::_failed(const QString &operation, const QString &key,
                                                      const Outcome &outcome)
{
    // An error because no session bus can be reached is no key store at all, not a refusal.
    const bool noBackend = outcome.answered
            && (outcome.error == QKeychain::NoBackendAvailable || !SessionBus::exists()
                || !QDBusConnection::sessionBus().isConnected());
    const QString where = QStringLiteral(" operation=") + operation + QStringLiteral(" key=") + key;
    if (outcome.answered && !noBackend) {
        // Refused: the key store is there, and the next operation asks it again.
        DebugLogger::instance().log(
                QStringLiteral("KeychainSecureStore: 鍵ストアが操作を拒否しました") + where,
                QStringLiteral("error %1: %2")
                        .arg(QString::number(outcome.error), outcome.errorString));
        return Persistence::refused;
    }
    if (!_fallbackLogged) {
        _fallbackLogged = true;
        const QString reason = !outcome.answered
                ? QStringLiteral("no answer within %1 ms").arg(qint64(_answerBound.count()))
                : QStringLiteral("no key store available: ") + outcome.errorString;
        DebugLogger::instance().log(
                QStringLiteral(
                        "KeychainSecureStore: 鍵ストアが使えないため、秘密情報はこの実行中だけ"
                        "メモリに保持します（設定ファイルには保存しません）")
                        + where,
                reason);
    }
    if (_state != State::noBackend)
        _state = noBackend ? State::noBackend : State::silent;
    return Persistence::unanswered;
}
