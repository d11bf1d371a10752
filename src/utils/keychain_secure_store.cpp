#include "utils/keychain_secure_store.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/session_bus.h"

#include <QCoreApplication>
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
    _state = State::keyStore; // so that the fallback says why, once
    _fallBack(operation, key, outcome);
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(const QString &key)
{
    const QString name = key; // the caller's reference may not outlive the first wait
    _noteNoSessionBus(QStringLiteral("read"), name);
    if (_state == State::keyStore) {
        const Outcome outcome =
                co_await _run(newJob<QKeychain::ReadPasswordJob>(_serviceName, name));
        if (outcome.answered && outcome.error == QKeychain::NoError)
            co_return outcome.text;
        if (outcome.answered && outcome.error == QKeychain::EntryNotFound)
            co_return std::nullopt;
        _fallBack(QStringLiteral("read"), name, outcome);
    }
    const auto found = _memory.constFind(name);
    if (found != _memory.constEnd())
        co_return *found;
    if (_removedThisRun.contains(name))
        co_return std::nullopt;
    throw SecureStoreUnanswered(QStringLiteral("no key store answered: cannot read ") + name);
}

QCoro::Task<SecureStore::Persistence> KeychainSecureStore::write(const QString &key,
                                                                 const QString &value)
{
    const QString name = key;
    const QString secret = value;
    _noteNoSessionBus(QStringLiteral("write"), name);
    if (_state == State::keyStore) {
        auto *job = newJob<QKeychain::WritePasswordJob>(_serviceName, name);
        job->setTextData(secret);
        const Outcome outcome = co_await _run(job);
        if (outcome.answered && outcome.error == QKeychain::NoError)
            co_return Persistence::lasting;
        _fallBack(QStringLiteral("write"), name, outcome);
    }
    _memory.insert(name, secret);
    _removedThisRun.remove(name);
    co_return Persistence::thisRunOnly;
}

QCoro::Task<> KeychainSecureStore::remove(const QString &key)
{
    const QString name = key;
    _noteNoSessionBus(QStringLiteral("remove"), name);
    _memory.remove(name);
    _removedThisRun.insert(name);
    if (_state == State::noBackend)
        co_return;
    const Outcome outcome = co_await _run(newJob<QKeychain::DeletePasswordJob>(_serviceName, name));
    if (outcome.answered
        && (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound))
        co_return;
    if (_state == State::keyStore) {
        _fallBack(QStringLiteral("remove"), name, outcome);
    } else {
        DebugLogger::instance().log(
                QStringLiteral("KeychainSecureStore.remove: 鍵ストアから削除できませんでした key=")
                        + name,
                outcome.answered ? outcome.errorString : QStringLiteral("no answer"));
    }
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

void KeychainSecureStore::_fallBack(const QString &operation, const QString &key,
                                    const Outcome &outcome)
{
    const bool noBackend = outcome.answered && outcome.error == QKeychain::NoBackendAvailable;
    if (_state == State::keyStore) {
        const QString reason = !outcome.answered
                ? QStringLiteral("no answer within %1 ms").arg(qint64(_answerBound.count()))
                : noBackend ? QStringLiteral("no key store available: ") + outcome.errorString
                            : QStringLiteral("error %1: %2")
                                      .arg(QString::number(outcome.error), outcome.errorString);
        DebugLogger::instance().log(
                QStringLiteral(
                        "KeychainSecureStore: 鍵ストアが使えないため、秘密情報はこの実行中だけ"
                        "メモリに保持します（設定ファイルには保存しません） operation=")
                        + operation + QStringLiteral(" key=") + key,
                reason);
    }
    _state = noBackend ? State::noBackend : State::failing;
}
