/*
 * Keeps what is known of the account passwords. The per-run facts live in one static Run: which
 * accounts have a problem, which entries this run wrote, which could not be put back, and which
 * removals were asked for. That Run is emptied whenever SecureStore::run() changes. The journal's
 * password entries are the KeyStoreJournal keys that start with sipAccountPasswordPrefix.
 * journal() reads them back, and putInto writes a whole journal over them while leaving the other
 * keys alone. read() weighs a key store answer against the journal and the Run to return either
 * the password or an empty string with its problem noted.
 */
#include "sip/accounts/password_ledger.h"

#include "utils/debug_logger.h"
#include "utils/key_store_journal.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

// All four sets and the map are keyed by account id.
struct Run
{
    quint64 store = 0; // SecureStore::run
    QHash<QString, PasswordProblem> problems;
    QSet<QString> written;      // entries this run wrote: a read answers this run's value
    QSet<QString> notUndone;    // entries a failed save could not put back
    QSet<QString> removalTried; // entries no account names, removal asked for in this run
};

// Every access goes through here. When SecureStore::run() reports a value other than the stored
// one, all state is dropped. For example, a store put in place with run 2 finds empty sets where
// run 1 had entries.
Run &run()
{
    static Run current;
    const quint64 store = SecureStore::run();
    if (current.store != store) {
        current = Run();
        current.store = store;
    }
    return current;
}

QString problemLogText(PasswordProblem problem)
{
    // Gives the log prefix; setProblem appends the account id to it.
    switch (problem) {
    case PasswordProblem::missing:
        return QStringLiteral("AccountRepository.loadAll: 鍵ストアにパスワードがないため、"
                              "登録しない id=");
    case PasswordProblem::refused:
        return QStringLiteral("AccountRepository.loadAll: 鍵ストアが拒否したため、パスワードを"
                              "読み込めない id=");
    case PasswordProblem::unanswered:
        return QStringLiteral("AccountRepository.loadAll: 鍵ストアが応答しないため、パスワードを"
                              "読み込めない id=");
    case PasswordProblem::unsettled:
        return QStringLiteral("AccountRepository.loadAll: パスワードの保存が完了していないため、"
                              "登録しない id=");
    }
    // Reached only for a value outside the listed enumerators: no prefix.
    return QString();
}

// Appends only ids not yet present and keeps the existing order. For example, ["a"] with ["a","b"]
// gives ["a","b"].
QStringList withIds(QStringList ids, const QStringList &added)
{
    for (const QString &id : added) {
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QStringList withoutIds(QStringList ids, const QStringList &dropped)
{
    ids.removeIf([&dropped](const QString &id) { return dropped.contains(id); });
    return ids;
}

} // namespace

// inDoubt always gains the ids. underWay gains them only when asked, so underWay stays a subset of
// inDoubt.
PasswordLedger::Journal PasswordLedger::Journal::with(const QStringList &ids, bool underWay) const
{
    Journal next = *this;
    next.inDoubt = withIds(inDoubt, ids);
    if (underWay)
        next.underWay = withIds(next.underWay, ids);
    return next;
}

// Builds a fresh Journal, so both lists are filtered by the same ids.
PasswordLedger::Journal PasswordLedger::Journal::without(const QStringList &ids) const
{
    Journal next;
    next.inDoubt = withoutIds(inDoubt, ids);
    next.underWay = withoutIds(underWay, ids);
    return next;
}

// The entries stay in doubt, but none is any longer trusted to hold either password.
PasswordLedger::Journal PasswordLedger::Journal::withoutUnderWay() const
{
    Journal next = *this;
    next.underWay.clear();
    return next;
}

std::optional<PasswordProblem> PasswordLedger::problem(const QString &accountId)
{
    const Run &current = run();
    const auto found = current.problems.constFind(accountId);
    if (found == current.problems.constEnd())
        return std::nullopt;
    return *found;
}

// Clearing is silent. Setting the problem an account already has neither stores nor logs again, so
// each change is logged once.
void PasswordLedger::setProblem(const QString &accountId, std::optional<PasswordProblem> problem,
                                const QString &why)
{
    Run &current = run();
    const auto known = current.problems.constFind(accountId);
    const bool had = known != current.problems.constEnd();
    if (!problem) {
        current.problems.remove(accountId);
        return;
    }
    if (had && *known == *problem)
        return;
    current.problems.insert(accountId, *problem);
    log(problemLogText(*problem) + accountId, why);
}

bool PasswordLedger::hasUnreadPasswords()
{
    // Only refused and unanswered count; missing and unsettled passwords were read.
    for (const PasswordProblem problem : std::as_const(run().problems)) {
        if (problem == PasswordProblem::refused || problem == PasswordProblem::unanswered)
            return true;
    }
    return false;
}

bool PasswordLedger::wrote(const QString &accountId)
{
    return run().written.contains(accountId);
}

void PasswordLedger::noteWritten(const QString &accountId)
{
    run().written.insert(accountId);
}

bool PasswordLedger::notUndone(const QString &accountId)
{
    return run().notUndone.contains(accountId);
}

void PasswordLedger::setNotUndone(const QString &accountId, bool notUndone)
{
    if (notUndone)
        run().notUndone.insert(accountId);
    else
        run().notUndone.remove(accountId);
}

bool PasswordLedger::removalTried(const QString &accountId)
{
    return run().removalTried.contains(accountId);
}

void PasswordLedger::noteRemovalTried(const QString &accountId)
{
    run().removalTried.insert(accountId);
}

// Empties the whole set, so every removal is tried again.
void PasswordLedger::forgetRemovalsTried()
{
    run().removalTried.clear();
}

void PasswordLedger::logRemovalNotDone(const QString &accountId, const QString &why)
{
    log(QStringLiteral(
                "AccountRepository: 一覧にないアカウントのパスワードを鍵ストアから削除できない"
                "（鍵ストアが応答したら削除） id=")
                + accountId,
        why);
}

PasswordLedger::Journal PasswordLedger::journal()
{
    Journal journal;
    const KeyStoreJournal::Entries entries = KeyStoreJournal::entries();
    const QString prefix = PreferenceKeys::sipAccountPasswordPrefix;
    // Keys without the prefix belong to other users of KeyStoreJournal and are skipped. Any owed
    // value other than either marks the id in doubt only.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString id = it.key().mid(prefix.size());
        journal.inDoubt.append(id);
        if (*it == KeyStoreJournal::Owed::either)
            journal.underWay.append(id);
    }
    return journal;
}

void PasswordLedger::putInto(QJsonObject &values, QStringList &removedKeys, const Journal &journal)
{
    // The password entries of the key-store journal become these; its other keys stay.
    KeyStoreJournal::Changes changes;
    // Every password key now in the stored journal is first set to none, so an id missing from
    // `journal` has its key removed. For example, stored a and b with `journal` listing a under
    // way gives a as either and b removed.
    for (const QString &id : PasswordLedger::journal().inDoubt)
        changes.insert(keyFor(id), std::nullopt);
    for (const QString &id : journal.inDoubt) {
        changes.insert(keyFor(id),
                       journal.underWay.contains(id) ? KeyStoreJournal::Owed::either
                                                     : KeyStoreJournal::Owed::write);
    }
    KeyStoreJournal::putInto(values, removedKeys, changes);
}

void PasswordLedger::storeIfChanged(const Journal &before, const Journal &after,
                                    const QString &operation)
{
    // Equal journals write nothing.
    if (before == after)
        return;
    QJsonObject values;
    QStringList removed;
    putInto(values, removed, after);
    try {
        PreferencesStore::setValues(values, removed);
    } catch (const PreferencesError &error) {
        log(QStringLiteral("AccountRepository.") + operation
                    + QStringLiteral(": 設定ファイルに書き込めないため、鍵ストアの確認待ちの一覧を"
                                     "更新できない（次回起動時に再確認）"),
            QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QString> PasswordLedger::read(SecureStore &secrets, QString accountId, Journal journal)
{
    std::optional<PasswordProblem> problem;
    QString why;
    QString password;
    const SecureStoreResult stored = co_await secrets.read(keyFor(accountId));
    // Taken after the read returns, so the checks see the state of the run the answer arrived in.
    const Run &current = run();
    // An entry a save was changing holds the account's own password, old or new, unless this
    // run could not put it back.
    const bool inDoubt = journal.lists(accountId) && !journal.underWay.contains(accountId);
    // With a value, the entry is distrusted when this run could not put it back, or when it is
    // listed but not under way and this run did not write it. For example, x listed in inDoubt
    // only and not written this run gives unsettled and an empty password.
    switch (stored.outcome()) {
    case SecureStoreResult::Outcome::done:
        // An entry that holds nothing is missing, in doubt or not: there is nothing to distrust.
        if (!stored.value())
            problem = PasswordProblem::missing;
        else if (current.notUndone.contains(accountId)
                 || (inDoubt && !current.written.contains(accountId)))
            problem = PasswordProblem::unsettled;
        else
            password = *stored.value();
        break;
    case SecureStoreResult::Outcome::refused:
        problem = PasswordProblem::refused;
        why = stored.reason();
        break;
    case SecureStoreResult::Outcome::unanswered:
        problem = PasswordProblem::unanswered;
        why = stored.reason();
        break;
    }
    // On success `problem` is none, which clears any problem noted for the account earlier.
    setProblem(accountId, problem, why);
    co_return password;
}

// The same key names the entry in the key store and in the journal.
QString PasswordLedger::keyFor(const QString &accountId)
{
    return PreferenceKeys::sipAccountPasswordPrefix + accountId;
}
