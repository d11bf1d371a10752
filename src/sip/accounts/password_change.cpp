#include "sip/accounts/password_change.h"

#include "sip/accounts/sip_account.h"
#include "sip/sip_connection_params.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/secure_store.h"

#include <algorithm>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

void logKeptInPreferences(const QString &accountId)
{
    log(QStringLiteral("AccountRepository.saveAll: 鍵ストアがこの実行中だけの保持のため、"
                       "パスワードを設定ファイルに残す（次回起動時に移行） id=")
        + accountId);
}

void logHeldForThisRunOnly(const QString &accountId)
{
    log(QStringLiteral("AccountRepository.saveAll: 鍵ストアに保存できないため、パスワードは"
                       "この実行中だけ保持する（再起動後は残らない） id=")
        + accountId);
}

void logPutBackFailure(const QString &key, const QString &why)
{
    log(QStringLiteral("AccountRepository.saveAll: 保存できなかった変更を鍵ストアで戻せない key=")
                + key,
        why);
}

// What the user is told of a failed save that the key store did not let put back.
QString notUndoneText(const QList<SipAccount> &accounts, const QStringList &ids)
{
    QStringList labels;
    for (const SipAccount &account : accounts) {
        if (ids.contains(account.id()))
            labels.append(QStringLiteral("「") + account.label() + QStringLiteral("」"));
    }
    return QStringLiteral("鍵ストアが変更を元に戻せなかったため、")
            + labels.join(QStringLiteral("、"))
            + QStringLiteral("のパスワードは次に入力するまで使いません。");
}

// Whom a password is for: the registration's user, domain and host.
bool sameCredentialTarget(const SipAccount &a, const SipAccount &b)
{
    const SipConnectionParams x = deriveConnection(a);
    const SipConnectionParams y = deriveConnection(b);
    return x.username == y.username && x.domain == y.domain && x.host == y.host;
}

} // namespace

PasswordChange::PasswordChange(SecureStore &secrets, QList<SipAccount> accounts,
                               QList<SipAccount> previous,
                               QHash<QString, QString> preferencesCopies, QStringList goneIds,
                               PasswordLedger::Journal journal)
    : _secrets(secrets),
      _accounts(std::move(accounts)),
      _previous(std::move(previous)),
      _preferencesCopies(std::move(preferencesCopies)),
      _goneIds(std::move(goneIds)),
      _before(std::move(journal))
{ }

bool PasswordChange::_keptInPreferences(const SipAccount &account) const
{
    const auto copy = _preferencesCopies.constFind(account.id());
    return copy != _preferencesCopies.constEnd() && *copy == account.password();
}

bool PasswordChange::_isStored(const QString &accountId) const
{
    return std::any_of(
            _previous.cbegin(), _previous.cend(),
            [&accountId](const SipAccount &account) { return account.id() == accountId; });
}

bool PasswordChange::_passwordIsForTheSame(const SipAccount &account) const
{
    for (const SipAccount &before : _previous) {
        if (before.id() == account.id())
            return sameCredentialTarget(before, account);
    }
    // A new account: before its list is stored no account names the entry, which goes as an
    // orphan; once it is stored, the entry holds nothing but its password.
    return true;
}

QCoro::Task<PasswordChange::Outcome> PasswordChange::run(
        std::function<void(const PasswordLedger::Journal &)> storeJournal,
        std::function<void(const QSet<QString> &, const PasswordLedger::Journal &)> commit)
{
    co_await _readBefore();

    QStringList changing;
    for (const SipAccount &account : std::as_const(_toWrite))
        changing.append(account.id());
    for (const SipAccount &account : std::as_const(_writtenAfterList))
        changing.append(account.id());
    const PasswordLedger::Journal during = _before.with(changing).with(_underWay, true);
    if (during != _before)
        storeJournal(during);

    co_await _write();

    // Once the list stands: what the key store took is settled, and the entries of accounts
    // that left the list are to be removed. An entry of the same registration whose write is
    // not confirmed stays under way: it holds the old password or the new one, both its own.
    PasswordLedger::Journal committed = during.without(_settled);
    committed = committed.with(_goneIds);
    // Entries still to be written once the list stands keep the old password meanwhile.
    committed = committed.with(_underWayAfterList, true);
    // A write the key store refused or did not answer left the old password, which is the
    // account's no more: the entry is owed the new one, not either of them.
    committed.underWay.removeIf([this](const QString &id) { return _notTaken.contains(id); });
    std::exception_ptr failure;
    try {
        commit(_outcome.passwordsKept, committed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QStringList notPutBack = co_await _putBack();
        // An entry left with the new password of the same registration holds one of the
        // account's own passwords: it stays in use, under way. Any other is not used until its
        // password is given again.
        QStringList ownPassword;
        QStringList notUndone;
        for (const QString &id : notPutBack)
            (_isStored(id) && _underWay.contains(id) ? ownPassword : notUndone).append(id);
        for (const QString &id : std::as_const(notUndone)) {
            PasswordLedger::setNotUndone(id, true);
            PasswordLedger::setProblem(id, PasswordProblem::unsettled);
        }
        // The journal as it was, with the entries that now may hold what no list says.
        PasswordLedger::storeIfChanged(during, _before.with(notUndone).with(ownPassword, true),
                                       QStringLiteral("saveAll"));
        if (!notUndone.isEmpty()) {
            log(QStringLiteral("AccountRepository.saveAll: 保存できず、鍵ストアも元に戻せない ids=")
                        + notUndone.join(QLatin1Char(',')),
                errorText(failure));
            throw SaveNotUndoneError(notUndoneText(_accounts, notUndone).toStdString());
        }
        std::rethrow_exception(failure);
    }
    for (const QString &id : std::as_const(_passwordsSet)) {
        PasswordLedger::setProblem(id, std::nullopt);
        PasswordLedger::setNotUndone(id, false);
    }
    co_await _writeAfter(committed);
    co_return _outcome;
}

QCoro::Task<> PasswordChange::_readBefore()
{
    for (const SipAccount &account : std::as_const(_accounts)) {
        // The empty password of an account whose password is not known stands for the unknown
        // one: the entry stays as it is.
        if (account.password().isEmpty() && PasswordLedger::problem(account.id()))
            continue;
        _passwordsSet.append(account.id());
        const SecureStoreResult before =
                co_await _secrets.read(PasswordLedger::keyFor(account.id()));
        if (!before.isDone() && !_isStored(account.id())) {
            // A new account's entry holds nothing any account names: written now, and removed
            // again if the list is not stored.
            _toWrite.append(account);
            _heldBefore.append(std::nullopt);
            _underWay.append(account.id());
            continue;
        }
        if (!before.isDone()) {
            // What it would replace is not known, so it is written only once the list stands. A
            // copy in the preferences stays, as it would for a write the key store did not take.
            _writtenAfterList.append(account);
            if (_passwordIsForTheSame(account))
                _underWayAfterList.append(account.id());
            if (_keptInPreferences(account)) {
                _outcome.passwordsKept.insert(account.id());
                logKeptInPreferences(account.id());
            }
            continue;
        }
        // An entry that holds the password already is left alone, unless it is in doubt or the
        // password also waits in the preferences for a lasting write.
        const bool holdsIt = before.value() == std::optional<QString>(account.password());
        if (holdsIt && !_keptInPreferences(account) && !_before.lists(account.id())
            && !PasswordLedger::notUndone(account.id()))
            continue;
        _toWrite.append(account);
        _heldBefore.append(before.value());
        if (_passwordIsForTheSame(account))
            _underWay.append(account.id());
    }
}

QCoro::Task<> PasswordChange::_write()
{
    for (qsizetype i = 0; i < _toWrite.size(); ++i) {
        const SipAccount &account = _toWrite.at(i);
        const QString key = PasswordLedger::keyFor(account.id());
        const SecureStoreResult wrote = co_await _secrets.write(key, account.password());
        EntryBefore entry;
        entry.accountId = account.id();
        entry.key = key;
        entry.value = _heldBefore.at(i);
        entry.lasting = wrote.isDone();
        _written.append(entry);
        PasswordLedger::noteWritten(account.id());
        if (wrote.isDone()) {
            _settled.append(account.id());
            continue;
        }
        // Not taken: held for this run, and the entry stays listed for the next start.
        _notTaken.append(account.id());
        if (account.password().isEmpty())
            continue;
        if (_keptInPreferences(account)) {
            _outcome.passwordsKept.insert(account.id());
            logKeptInPreferences(account.id());
        } else {
            _outcome.heldForThisRunOnly = true;
            logHeldForThisRunOnly(account.id());
        }
    }
}

QCoro::Task<QStringList> PasswordChange::_putBack()
{
    QStringList notUndone;
    for (qsizetype i = _written.size() - 1; i >= 0; --i) {
        const EntryBefore &entry = _written.at(i);
        SecureStoreResult restored = SecureStoreResult::done();
        if (entry.value)
            restored = co_await _secrets.write(entry.key, *entry.value);
        else
            restored = co_await _secrets.remove(entry.key);
        // A write the key store did not take changed only this run's copy, now put back.
        if (!entry.lasting || restored.isDone())
            continue;
        logPutBackFailure(entry.key, restored.text());
        if (!notUndone.contains(entry.accountId))
            notUndone.append(entry.accountId);
    }
    co_return notUndone;
}

QCoro::Task<> PasswordChange::_writeAfter(PasswordLedger::Journal journal)
{
    QStringList settled;
    for (const QString &id : std::as_const(_goneIds)) {
        const SecureStoreResult removed = co_await _secrets.remove(PasswordLedger::keyFor(id));
        if (removed.isDone())
            settled.append(id);
        else
            PasswordLedger::logRemovalNotDone(id, removed.text());
    }
    for (const SipAccount &account : std::as_const(_writtenAfterList)) {
        const SecureStoreResult wrote =
                co_await _secrets.write(PasswordLedger::keyFor(account.id()), account.password());
        PasswordLedger::noteWritten(account.id());
        if (wrote.isDone()) {
            settled.append(account.id());
            continue;
        }
        if (account.password().isEmpty() || _outcome.passwordsKept.contains(account.id()))
            continue;
        _outcome.heldForThisRunOnly = true;
        logHeldForThisRunOnly(account.id());
    }
    // Not written: the entry holds the old password, which is no longer the account's.
    PasswordLedger::Journal after = journal.without(settled);
    after.underWay.removeIf([this](const QString &id) { return _underWayAfterList.contains(id); });
    PasswordLedger::storeIfChanged(journal, after, QStringLiteral("saveAll"));
}
