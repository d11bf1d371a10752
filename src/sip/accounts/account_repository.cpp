#include "sip/accounts/account_repository.h"

#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/unsaved_password_notice.h"
#include "sip/sip_account_format_error.h"
#include "utils/atomic_file_write.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/iso_time.h"
#include "utils/ordered_json_object.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "utils/task_outcome.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

void logKeptInPreferences(const QString &operation, const QString &accountId)
{
    log(QStringLiteral("AccountRepository.") + operation
        + QStringLiteral(": 鍵ストアがこの実行中だけの保持のため、パスワードを設定ファイルに残す"
                         "（次回起動時に移行） id=")
        + accountId);
}

void logHeldForThisRunOnly(const QString &accountId)
{
    log(QStringLiteral("AccountRepository.saveAll: 鍵ストアに保存できないため、パスワードは"
                       "この実行中だけ保持する（再起動後は残らない） id=")
        + accountId);
}

// The end of the write queue: completed when the last writer has given up its place.
Completion &writeQueueEnd()
{
    static Completion end = [] {
        Completion done;
        done.complete();
        return done;
    }();
    return end;
}

// A place in the write queue, taken when it is made (so in call order) and given up when it
// goes, in success or failure.
class WriteTurn
{
public:
    WriteTurn() : _predecessor(writeQueueEnd()) { writeQueueEnd() = _mine; }
    ~WriteTurn() { _mine.complete(); }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

    // Completes once every earlier place has been given up.
    QCoro::Task<QVariant> reached() const { return _predecessor.wait(); }

private:
    Completion _predecessor;
    Completion _mine;
};

// One element of the stored list. `inlinePassword` is set when the element still carries a
// "password" text from before passwords moved to the key store (or one the key store could not
// take yet); `carriesPasswordKey` also covers a null "password", which only needs dropping.
struct StoredEntry
{
    SipAccount account;
    std::optional<QString> inlinePassword;
    bool carriesPasswordKey = false;
};

QList<StoredEntry> parseStoredList(const QString &text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not JSON: ")
                                    + parseError.errorString());
    if (!document.isArray())
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not a list"));
    QList<StoredEntry> entries;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            throw SipAccountFormatError(
                    QStringLiteral("stored SIP account #%1 is not an object").arg(i));
        const QJsonObject json = list.at(i).toObject();
        StoredEntry entry{SipAccount::fromJson(json), std::nullopt, false};
        const QJsonValue password = json.value(QStringLiteral("password"));
        entry.carriesPasswordKey = json.contains(QStringLiteral("password"));
        if (password.isString())
            entry.inlinePassword = password.toString();
        entries.append(std::move(entry));
    }
    return entries;
}

// The stored list's entries; none when no list is stored. Throws SipAccountFormatError when the
// list cannot be read.
std::optional<QList<StoredEntry>> readStoredEntries()
{
    const QString listKey = PreferenceKeys::sipAccounts;
    if (!PreferencesStore::contains(listKey))
        return std::nullopt;
    const auto text = PreferencesStore::getString(listKey);
    if (!text)
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not a text"));
    return parseStoredList(*text);
}

// The ids that more than one of the accounts carries, each once, in the order they repeat.
QStringList sharedIds(const QList<SipAccount> &accounts)
{
    QSet<QString> seen;
    QStringList shared;
    for (const SipAccount &account : accounts) {
        const QString &id = account.id();
        if (seen.contains(id) && !shared.contains(id))
            shared.append(id);
        seen.insert(id);
    }
    return shared;
}

QList<SipAccount> accountsOf(const QList<StoredEntry> &entries)
{
    QList<SipAccount> accounts;
    for (const StoredEntry &entry : entries)
        accounts.append(entry.account);
    return accounts;
}

void logSharedIdsLoaded(const QStringList &ids)
{
    log(QStringLiteral("AccountRepository.loadAll: 同じ id のアカウントが複数あるため、"
                       "パスワードを移さない ids=")
        + ids.join(QLatin1Char(',')));
}

void logSharedIdsPurged(const QStringList &ids)
{
    log(QStringLiteral("AccountRepository.purgeSyncedData: 同じ id のアカウントが複数あるため、"
                       "保存形式のまま同期分だけ除く ids=")
        + ids.join(QLatin1Char(',')));
}

QString sharedIdsRefusal(const QStringList &ids)
{
    return QStringLiteral("SIP accounts to save share the id(s) %1; nothing was saved")
            .arg(ids.join(QStringLiteral(", ")));
}

// The stored form: each account's JSON in its fixed key order, without "password" except for
// the accounts in `passwordsKept`.
QString listText(const QList<SipAccount> &accounts, const QSet<QString> &passwordsKept)
{
    QList<OrderedJsonObject> list;
    for (const SipAccount &account : accounts) {
        OrderedJsonObject json = account.toJson();
        if (!passwordsKept.contains(account.id()))
            json.remove(QStringLiteral("password"));
        list.append(json);
    }
    return QString::fromUtf8(OrderedJsonObject::listToJson(list));
}

// The stored form of entries as they are: each keeps the password it carries, and only that.
QString entryListText(const QList<StoredEntry> &entries)
{
    QList<OrderedJsonObject> list;
    for (const StoredEntry &entry : entries) {
        OrderedJsonObject json = entry.account.toJson();
        if (!entry.inlinePassword)
            json.remove(QStringLiteral("password"));
        list.append(json);
    }
    return QString::fromUtf8(OrderedJsonObject::listToJson(list));
}

void writeActiveId(const std::optional<QString> &id)
{
    PreferencesStore::setOrRemoveString(PreferenceKeys::sipActiveAccountId, id);
    AccountRepository::revision().bump();
}

void logTidyFailure(const PreferencesError &error)
{
    log(QStringLiteral(
                "AccountRepository.loadAll: 設定ファイルに書き込めないため、移したパスワードを"
                "一覧から外さない（次回読み込み時に再度）"),
        QString::fromUtf8(error.what()));
}

// Once no stored entry carries a password any more, the legacy password has reached the key
// store (or its account is gone) and its preferences copy goes.
void dropMovedLegacyPassword()
{
    const QString passwordKey = PreferenceKeys::legacySipPassword;
    if (!PreferencesStore::contains(passwordKey))
        return;
    try {
        PreferencesStore::remove(passwordKey);
    } catch (const PreferencesError &error) {
        logTidyFailure(error);
        return;
    }
    log(QStringLiteral("AccountRepository: 移行済みの旧設定のパスワードを設定ファイルから削除"));
}

// What a load leaves tidier, in one write: the list without the passwords that reached the key
// store, and the legacy password once no entry carries one. A write that fails changes nothing,
// and the load goes on: the passwords are still where they were.
void tidyAfterLoad(const std::optional<QString> &rewrittenList, bool dropLegacyPassword)
{
    if (!rewrittenList) {
        if (dropLegacyPassword)
            dropMovedLegacyPassword();
        return;
    }
    QJsonObject values;
    values.insert(PreferenceKeys::sipAccounts, *rewrittenList);
    QStringList removed;
    const bool legacyPasswordStored = PreferencesStore::contains(PreferenceKeys::legacySipPassword);
    if (dropLegacyPassword && legacyPasswordStored)
        removed.append(PreferenceKeys::legacySipPassword);
    try {
        PreferencesStore::setValues(values, removed);
    } catch (const PreferencesError &error) {
        logTidyFailure(error);
        return;
    }
    if (!removed.isEmpty())
        log(QStringLiteral(
                "AccountRepository: 移行済みの旧設定のパスワードを設定ファイルから削除"));
}

// What this run knows of the accounts' passwords. A new key store (the next start; in tests, a
// store put in place of the old one) starts a new run.
struct PasswordRun
{
    const SecureStore *store = nullptr;
    QHash<QString, PasswordProblem> problems;
    QSet<QString> written;      // entries this run wrote: a read answers this run's value
    QSet<QString> notUndone;    // entries a failed save could not put back
    QSet<QString> removalTried; // entries no account names, removal asked for in this run
};

PasswordRun &passwordRun()
{
    static PasswordRun run;
    const SecureStore *store = &SecureStore::instance();
    if (run.store != store) {
        run = PasswordRun();
        run.store = store;
    }
    return run;
}

QString problemLogText(PasswordProblem problem)
{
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
    return QString();
}

void setProblem(const QString &accountId, std::optional<PasswordProblem> problem,
                const QString &why = QString())
{
    PasswordRun &run = passwordRun();
    const auto known = run.problems.constFind(accountId);
    const bool had = known != run.problems.constEnd();
    if (!problem) {
        run.problems.remove(accountId);
        return;
    }
    if (had && *known == *problem)
        return;
    run.problems.insert(accountId, *problem);
    log(problemLogText(*problem) + accountId, why);
}

// The ids whose password entry may not hold what the list says, or is to be removed.
QStringList entriesInDoubt()
{
    return PreferencesStore::getStringList(PreferenceKeys::sipPasswordEntriesInDoubt)
            .value_or(QStringList());
}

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

// The journal as a value of one preferences write: none removes the key.
void putDoubtInto(QJsonObject &values, QStringList &removedKeys, const QStringList &doubt)
{
    if (doubt.isEmpty())
        removedKeys.append(PreferenceKeys::sipPasswordEntriesInDoubt);
    else
        values.insert(PreferenceKeys::sipPasswordEntriesInDoubt, QJsonArray::fromStringList(doubt));
}

// A write of the journal alone that may fail: what it would clear stays listed, and is only
// asked about again (a removal tried once more, a password asked for).
void storeDoubtIfChanged(const QStringList &before, const QStringList &after,
                         const QString &operation)
{
    if (before == after)
        return;
    QJsonObject values;
    QStringList removed;
    putDoubtInto(values, removed, after);
    try {
        PreferencesStore::setValues(values, removed);
    } catch (const PreferencesError &error) {
        log(QStringLiteral("AccountRepository.") + operation
                    + QStringLiteral(": 設定ファイルに書き込めないため、鍵ストアの確認待ちの一覧を"
                                     "更新できない（次回起動時に再確認）"),
            QString::fromUtf8(error.what()));
    }
}

// The account's password from the key store: empty, with the problem noted, when it is not
// known. `inDoubt`: the journal lists the entry (a save changing it did not complete).
QCoro::Task<QString> readPassword(SecureStore &secrets, QString accountId, bool inDoubt)
{
    std::optional<PasswordProblem> problem;
    QString why;
    QString password;
    try {
        const std::optional<QString> stored =
                co_await secrets.read(AccountRepository::passwordKeyFor(accountId));
        const PasswordRun &run = passwordRun();
        if (run.notUndone.contains(accountId) || (inDoubt && !run.written.contains(accountId)))
            problem = PasswordProblem::unsettled;
        else if (!stored)
            problem = PasswordProblem::missing;
        else
            password = *stored;
    } catch (const SecureStoreUnanswered &error) {
        problem = PasswordProblem::unanswered;
        why = QString::fromUtf8(error.what());
    } catch (const SecureStoreRefused &error) {
        problem = PasswordProblem::refused;
        why = QString::fromUtf8(error.what());
    }
    setProblem(accountId, problem, why);
    co_return password;
}

SipAccount withPassword(const SipAccount &account, const QString &password)
{
    SipAccount::Changes changes;
    changes.password = password;
    return account.copyWith(changes);
}

QList<SipAccount> oneAccount(const SipAccount &account)
{
    QList<SipAccount> list;
    list.append(account);
    return list;
}

// The stored list's value as JSON text, whatever its type (the typed getters answer nothing
// for a value that is no text).
QString storedListText()
{
    const QJsonValue value = PreferencesStore::value(PreferenceKeys::sipAccounts);
    if (value.isString())
        return value.toString();
    const QJsonArray wrapped{value};
    const QByteArray json = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A JSON text value as written in JSON (quotes included), decoded; none when it is not one.
std::optional<QString> decodedJsonText(const QString &quoted)
{
    const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray("[") + quoted.toUtf8() + QByteArray("]"));
    const QJsonValue value = document.array().at(0);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The account ids that a list which cannot be read still shows: every "id" member with a text
// value, also in a text that breaks off.
QStringList idsNamedIn(const QString &text)
{
    static const QRegularExpression idMember(
            QStringLiteral(R"re("id"\s*:\s*("(?:[^"\\]|\\.)*"))re"));
    QStringList ids;
    for (auto it = idMember.globalMatch(text); it.hasNext();) {
        const std::optional<QString> id = decodedJsonText(it.next().captured(1));
        if (id)
            ids.append(*id);
    }
    return ids;
}

// The text with the value of every "password" member replaced by null, also a value that the
// text breaks off in.
QString withoutPasswordValues(const QString &text)
{
    static const QRegularExpression passwordMember(
            QStringLiteral(R"re("password"\s*:\s*(?:"(?:[^"\\]|\\.)*(?:"|\\?$)|[^,}\]\s]+))re"));
    QString redacted = text;
    redacted.replace(passwordMember, QStringLiteral("\"password\":null"));
    return redacted;
}

// What a saveAll is about to replace: the ids it had, the passwords its entries still carry,
// or the fact that it cannot be read (and the ids it still names).
struct PreviousList
{
    QStringList ids;
    QHash<QString, QString> inlinePasswords;
    bool unreadable = false;
    QString reason;
};

PreviousList previousList()
{
    PreviousList previous;
    try {
        const std::optional<QList<StoredEntry>> entries = readStoredEntries();
        if (!entries)
            return previous;
        for (const StoredEntry &entry : *entries) {
            previous.ids.append(entry.account.id());
            if (entry.inlinePassword)
                previous.inlinePasswords.insert(entry.account.id(), *entry.inlinePassword);
        }
    } catch (const SipAccountFormatError &error) {
        previous.unreadable = true;
        previous.reason = error.message();
        previous.ids = idsNamedIn(storedListText());
    }
    return previous;
}

// Keeps the unreadable list in a file beside the preferences before anything replaces it, with
// its password values taken out (the accounts it names lose their key-store entries), and
// readable by the user alone. Throws when no copy can be made.
void keepUnreadableListAside(const QString &reason)
{
    const QString folder = QFileInfo(PreferencesStore::filePath()).absolutePath();
    const QString path = folder + QLatin1Char('/') + PreferenceKeys::sipAccounts
            + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
            + QStringLiteral(".json");
    try {
        writeFileAtomically(path, withoutPasswordValues(storedListText()).toUtf8(), ownerOnlyFile);
    } catch (const FileWriteError &error) {
        const QString failure = QStringLiteral("cannot keep the unreadable SIP account list: ")
                + QString::fromUtf8(error.what());
        log(QStringLiteral("AccountRepository.saveAll: "
                           "読めないアカウント一覧を退避できないため保存しない"),
            failure);
        throw SipAccountFormatError(failure);
    }
    log(QStringLiteral("AccountRepository.saveAll: 読めないアカウント一覧を退避した path=") + path,
        reason);
}

// Entries that share an id would share one key-store entry, so a list holding such entries
// moves no password and is not written back: each account keeps the password its entry
// carries, and the others read the one entry of their id.
QCoro::Task<QList<SipAccount>> accountsSharingIds(QList<StoredEntry> entries, QStringList shared)
{
    logSharedIdsLoaded(shared);
    SecureStore &secrets = SecureStore::instance();
    QList<SipAccount> accounts;
    bool passwordInList = false;
    for (const StoredEntry &entry : entries) {
        if (entry.inlinePassword) {
            passwordInList = true;
            accounts.append(entry.account);
            continue;
        }
        const QString password = co_await readPassword(
                secrets, entry.account.id(), entriesInDoubt().contains(entry.account.id()));
        accounts.append(withPassword(entry.account, password));
    }
    if (!passwordInList)
        dropMovedLegacyPassword();
    co_return sortAccountsForDisplay(accounts);
}

// What a purge of synced data keeps: the accounts made on this device and the kiosk account,
// which belongs to the device even where an earlier version pushed it to a user's hub accounts.
bool keptByPurge(const SipAccount &account)
{
    return account.origin() == AccountOrigin::local || isKioskAccount(account);
}

// A kept account as the device's own again: a kiosk account that an earlier version pushed
// loses the hub's bookkeeping, so that nothing treats it as the hub user's account any more.
SipAccount asDeviceAccount(const SipAccount &account)
{
    if (account.origin() == AccountOrigin::local)
        return account;
    SipAccount::Changes changes;
    changes.origin = AccountOrigin::local;
    changes.syncId = std::optional<QString>();
    changes.updatedAt = std::optional<QDateTime>();
    changes.syncOptOut = false;
    return account.copyWith(changes);
}

// The active id to store beside a list that keeps `kept` (a purge, a sync, a deletion): the
// active account stays when it is kept, else the first kept one takes its place, or none when
// none is left; no active account stays none.
std::optional<QString> activeIdKeptIn(const QList<SipAccount> &kept)
{
    const std::optional<QString> active = AccountRepository::loadActiveId();
    const bool activeKept =
            active && std::any_of(kept.cbegin(), kept.cend(), [&active](const SipAccount &account) {
                return account.id() == *active;
            });
    if (!active || activeKept)
        return active;
    return kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.first().id());
}

// The keys of the sync bookkeeping that a purge forgets, in the order they are cleared.
QStringList syncBookkeepingKeys()
{
    QStringList keys;
    keys.append(PreferenceKeys::legacySipSyncEtag);
    for (const SyncEtagKind kind :
         {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed, SyncEtagKind::personal})
        keys.append(AccountRepository::syncEtagKeyFor(kind));
    keys.append(PreferenceKeys::sipSyncLastSyncedAt);
    keys.append(PreferenceKeys::sipSyncEnabled);
    keys.append(PreferenceKeys::sipSyncedUserId);
    return keys;
}

// The list text, the active id, the journal of entries in doubt and the removed keys in one
// preferences write.
void writeListWith(const QString &listText, const std::optional<QString> &activeId,
                   QStringList removedKeys, const QStringList &doubt)
{
    QJsonObject values;
    values.insert(PreferenceKeys::sipAccounts, listText);
    putDoubtInto(values, removedKeys, doubt);
    if (activeId)
        values.insert(PreferenceKeys::sipActiveAccountId, *activeId);
    else
        removedKeys.append(PreferenceKeys::sipActiveAccountId);
    PreferencesStore::setValues(values, removedKeys);
}

// Revision after a list write: once for the list, once more when the active id changed with it.
void bumpAfterListWrite(const std::optional<QString> &activeBefore,
                        const std::optional<QString> &activeAfter)
{
    AccountRepository::revision().bump();
    if (activeBefore != activeAfter)
        AccountRepository::revision().bump();
}

// A read that failed because the key store refused it or did not answer: what the entry holds
// is not known. Any other failure of the store ends the save.
bool isUnknownEntry(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStoreUnanswered &) {
        return true;
    } catch (const SecureStoreRefused &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What a password entry held before a save wrote it: put back when the save fails.
struct EntryBefore
{
    QString accountId;
    QString key;
    std::optional<QString> value; // none: the key held nothing
    bool lasting = false;         // the key store took the save's write
};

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

QString persistenceText(SecureStore::Persistence persistence)
{
    return persistence == SecureStore::Persistence::refused ? QStringLiteral("refused")
                                                            : QStringLiteral("no answer");
}

void logPutBackFailure(const QString &key, const QString &why)
{
    log(QStringLiteral("AccountRepository.saveAll: 保存できなかった変更を鍵ストアで戻せない key=")
                + key,
        why);
}

// After a failed save: each entry the save wrote holds again what it held before, newest first.
// Answers the accounts whose entry the key store did not put back.
QCoro::Task<QStringList> putBack(SecureStore &secrets, QList<EntryBefore> written)
{
    QStringList notUndone;
    for (qsizetype i = written.size() - 1; i >= 0; --i) {
        const EntryBefore &entry = written.at(i);
        TaskOutcome<SecureStore::Persistence> restored;
        if (entry.value)
            restored = co_await outcomeOf(secrets.write(entry.key, *entry.value));
        else
            restored = co_await outcomeOf(secrets.remove(entry.key));
        // A write the key store did not take changed only this run's copy, now put back.
        if (!entry.lasting)
            continue;
        if (restored.failure) {
            logPutBackFailure(entry.key, errorText(restored.failure));
        } else if (*restored.value != SecureStore::Persistence::lasting) {
            logPutBackFailure(entry.key, persistenceText(*restored.value));
        } else {
            continue;
        }
        if (!notUndone.contains(entry.accountId))
            notUndone.append(entry.accountId);
    }
    co_return notUndone;
}

void logRemovalFailure(const QString &id, const QString &why)
{
    log(QStringLiteral(
                "AccountRepository: 一覧にないアカウントのパスワードを鍵ストアから削除できない"
                "（鍵ストアが応答したら削除） id=")
                + id,
        why);
}

// The password entries of accounts no stored list names (their list without them is stored).
// Answers the ids whose entry the key store removed; the others stay in the journal and are
// tried again at the next load.
QCoro::Task<QStringList> removeEntriesOf(SecureStore &secrets, QStringList goneIds)
{
    QStringList removedIds;
    for (const QString &id : std::as_const(goneIds)) {
        const TaskOutcome<SecureStore::Persistence> removed =
                co_await outcomeOf(secrets.remove(AccountRepository::passwordKeyFor(id)));
        if (removed.failure)
            logRemovalFailure(id, errorText(removed.failure));
        else if (*removed.value != SecureStore::Persistence::lasting)
            logRemovalFailure(id, persistenceText(*removed.value));
        else
            removedIds.append(id);
    }
    co_return removedIds;
}

// The purge of a list whose entries share ids, entry by entry so that no two entries end up
// with one password: the local entries and the kiosk account stay as they are stored, the others
// go, with the key-store entries that no kept entry names. Answers how many entries went.
QCoro::Task<int> purgeEntriesSharingIds(QList<StoredEntry> entries, QStringList shared)
{
    logSharedIdsPurged(shared);
    QList<StoredEntry> kept;
    QSet<QString> keptIds;
    for (const StoredEntry &entry : entries) {
        if (keptByPurge(entry.account)) {
            kept.append(entry);
            keptIds.insert(entry.account.id());
        }
    }
    QSet<QString> goneIds;
    for (const StoredEntry &entry : entries) {
        if (!keptIds.contains(entry.account.id()))
            goneIds.insert(entry.account.id());
    }
    const std::optional<QString> activeBefore = AccountRepository::loadActiveId();
    const std::optional<QString> activeAfter = activeIdKeptIn(accountsOf(kept));
    const QStringList gone(goneIds.cbegin(), goneIds.cend());
    const QStringList doubt = withIds(entriesInDoubt(), gone);
    writeListWith(entryListText(kept), activeAfter, syncBookkeepingKeys(), doubt);
    bumpAfterListWrite(activeBefore, activeAfter);
    const QStringList removed = co_await removeEntriesOf(SecureStore::instance(), gone);
    storeDoubtIfChanged(doubt, withoutIds(doubt, removed), QStringLiteral("purgeSyncedData"));
    co_return int(entries.size() - kept.size());
}

} // namespace

std::optional<PasswordProblem> AccountRepository::passwordProblem(const QString &accountId)
{
    const PasswordRun &run = passwordRun();
    const auto found = run.problems.constFind(accountId);
    if (found == run.problems.constEnd())
        return std::nullopt;
    return *found;
}

QString AccountRepository::passwordKeyFor(const QString &accountId)
{
    return PreferenceKeys::sipAccountPasswordPrefix + accountId;
}

RevisionNotifier &AccountRepository::revision()
{
    static RevisionNotifier *notifier = new RevisionNotifier;
    return *notifier;
}

QCoro::Task<QList<SipAccount>> AccountRepository::loadAll()
{
    const WriteTurn turn;
    co_await turn.reached();
    co_return co_await _loadAllInTurn();
}

QCoro::Task<> AccountRepository::saveAll(QList<SipAccount> accounts)
{
    const WriteTurn turn;
    co_await turn.reached();
    const QHash<QString, QString> noPreferencesCopies;
    // Written with the list, so that no reader sees an active id naming no stored account.
    _WithTheList with;
    with.activeId = activeIdKeptIn(accounts);
    co_await _saveAllInTurn(accounts, noPreferencesCopies, with);
}

QCoro::Task<> AccountRepository::saveAllWithActiveId(QList<SipAccount> accounts,
                                                     std::optional<QString> activeId)
{
    const WriteTurn turn;
    co_await turn.reached();
    const QHash<QString, QString> noPreferencesCopies;
    _WithTheList with;
    with.activeId = activeId;
    co_await _saveAllInTurn(accounts, noPreferencesCopies, with);
}

QCoro::Task<QList<SipAccount>> AccountRepository::_loadAllInTurn()
{
    const std::optional<QList<StoredEntry>> stored = readStoredEntries();
    if (!stored)
        co_return co_await _moveLegacyAccount();
    const QList<StoredEntry> &entries = *stored;
    const QStringList shared = sharedIds(accountsOf(entries));
    if (!shared.isEmpty())
        co_return co_await accountsSharingIds(entries, shared);

    SecureStore &secrets = SecureStore::instance();
    const QStringList doubt = entriesInDoubt();
    QList<SipAccount> accounts;
    QSet<QString> passwordsKept; // the key store holds them for this run only
    QStringList settled;         // entries in doubt that now hold their password lastingly
    QStringList named;
    bool rewrite = false;
    for (const StoredEntry &entry : entries) {
        const QString &id = entry.account.id();
        named.append(id);
        if (entry.inlinePassword) {
            const SecureStore::Persistence persistence =
                    co_await secrets.write(passwordKeyFor(id), *entry.inlinePassword);
            passwordRun().written.insert(id);
            setProblem(id, std::nullopt);
            if (persistence == SecureStore::Persistence::lasting) {
                rewrite = true;
                settled.append(id);
            } else {
                passwordsKept.insert(id);
                logKeptInPreferences(QStringLiteral("loadAll"), id);
            }
            accounts.append(entry.account);
        } else {
            rewrite = rewrite || entry.carriesPasswordKey;
            const QString password = co_await readPassword(secrets, id, doubt.contains(id));
            accounts.append(withPassword(entry.account, password));
        }
    }
    // Passwords that are in the key store now leave the list; it goes back in the same turn,
    // so it is still the list read above. Preferences that cannot be written keep the list as
    // it is, passwords included, and the move runs again at the next load.
    if (rewrite || passwordsKept.isEmpty())
        tidyAfterLoad(rewrite ? std::optional<QString>(listText(accounts, passwordsKept))
                              : std::nullopt,
                      passwordsKept.isEmpty());
    // Entries that no account names any more (a removal the key store refused, a save cut
    // short): removed now, once per run, so that a key store that does not answer is waited for
    // once only.
    QStringList orphans;
    for (const QString &id : doubt) {
        if (!named.contains(id) && !passwordRun().removalTried.contains(id)) {
            orphans.append(id);
            passwordRun().removalTried.insert(id);
        }
    }
    const QStringList removed = co_await removeEntriesOf(secrets, orphans);
    storeDoubtIfChanged(doubt, withoutIds(withoutIds(doubt, settled), removed),
                        QStringLiteral("loadAll"));
    co_return sortAccountsForDisplay(accounts);
}

QCoro::Task<QSet<QString>>
AccountRepository::_saveAllInTurn(QList<SipAccount> accounts,
                                  QHash<QString, QString> preferencesCopies, _WithTheList with)
{
    const QStringList shared = sharedIds(accounts);
    if (!shared.isEmpty())
        throw SipAccountFormatError(sharedIdsRefusal(shared));
    const PreviousList previous = previousList();
    if (previous.unreadable)
        keepUnreadableListAside(previous.reason);
    for (auto it = previous.inlinePasswords.cbegin(); it != previous.inlinePasswords.cend(); ++it)
        preferencesCopies.insert(it.key(), it.value());
    const std::optional<QString> activeBefore = loadActiveId();
    const QStringList doubtBefore = entriesInDoubt();

    // What each entry holds, read first, so that a failure can put back what the save changed.
    SecureStore &secrets = SecureStore::instance();
    QSet<QString> ids;
    QSet<QString> passwordsKept;
    QList<SipAccount> toWrite;                // entries the save changes
    QList<std::optional<QString>> heldBefore; // what each of them holds now
    QList<SipAccount> writtenAfterList;       // entries whose content is not known
    QStringList passwordsSet;                 // known again once the save stands
    for (const SipAccount &account : accounts) {
        ids.insert(account.id());
        // The empty password of an account whose password is not known stands for the unknown
        // one: the entry stays as it is.
        if (account.password().isEmpty() && passwordProblem(account.id()))
            continue;
        passwordsSet.append(account.id());
        const QString key = passwordKeyFor(account.id());
        const TaskOutcome<std::optional<QString>> before = co_await outcomeOf(secrets.read(key));
        if (before.failure && isUnknownEntry(before.failure)) {
            // What it would replace is not known, so it is written only once the list stands. A
            // copy in the preferences stays, as it would for a write the key store did not take.
            writtenAfterList.append(account);
            const auto copy = preferencesCopies.constFind(account.id());
            if (copy != preferencesCopies.constEnd() && *copy == account.password()) {
                passwordsKept.insert(account.id());
                logKeptInPreferences(QStringLiteral("saveAll"), account.id());
            }
            continue;
        }
        if (before.failure)
            std::rethrow_exception(before.failure); // nothing is written yet
        // An entry that holds the password already is left alone, unless it is in doubt or the
        // password also waits in the preferences for a lasting write.
        const bool holdsIt = *before.value == std::optional<QString>(account.password());
        const auto copy = preferencesCopies.constFind(account.id());
        const bool copyWaits = copy != preferencesCopies.constEnd() && *copy == account.password();
        if (holdsIt && !copyWaits && !doubtBefore.contains(account.id())
            && !passwordRun().notUndone.contains(account.id()))
            continue;
        toWrite.append(account);
        heldBefore.append(*before.value);
    }

    // The entries about to change are listed before the key store is touched: preferences that
    // cannot be written fail the save here, with nothing changed.
    QStringList changing;
    for (const SipAccount &account : std::as_const(toWrite))
        changing.append(account.id());
    for (const SipAccount &account : std::as_const(writtenAfterList))
        changing.append(account.id());
    const QStringList doubtDuring = withIds(doubtBefore, changing);
    if (doubtDuring != doubtBefore) {
        QJsonObject values;
        QStringList removed;
        putDoubtInto(values, removed, doubtDuring);
        PreferencesStore::setValues(values, removed);
    }

    QList<EntryBefore> written;
    QStringList settled; // entries that hold what the list says, lastingly
    bool heldForThisRunOnly = false;
    std::exception_ptr failure;
    for (qsizetype i = 0; i < toWrite.size(); ++i) {
        const SipAccount &account = toWrite.at(i);
        const QString key = passwordKeyFor(account.id());
        const TaskOutcome<SecureStore::Persistence> wrote =
                co_await outcomeOf(secrets.write(key, account.password()));
        if (wrote.failure) {
            failure = wrote.failure;
            break;
        }
        const bool lasting = *wrote.value == SecureStore::Persistence::lasting;
        EntryBefore entry;
        entry.accountId = account.id();
        entry.key = key;
        entry.value = heldBefore.at(i);
        entry.lasting = lasting;
        written.append(entry);
        passwordRun().written.insert(account.id());
        if (lasting) {
            settled.append(account.id());
            continue;
        }
        // Not taken: held for this run, and the entry stays listed for the next start.
        if (account.password().isEmpty())
            continue;
        const auto copy = preferencesCopies.constFind(account.id());
        if (copy != preferencesCopies.constEnd() && *copy == account.password()) {
            passwordsKept.insert(account.id());
            logKeptInPreferences(QStringLiteral("saveAll"), account.id());
        } else {
            heldForThisRunOnly = true;
            logHeldForThisRunOnly(account.id());
        }
    }

    QStringList goneIds;
    for (const QString &id : previous.ids) {
        if (!ids.contains(id))
            goneIds.append(id);
    }
    const QStringList doubtAfter = withIds(withoutIds(doubtDuring, settled), goneIds);
    if (!failure) {
        QStringList removedKeys = with.removedKeys;
        if (with.legacyMove && passwordsKept.isEmpty())
            removedKeys.append(PreferenceKeys::legacySipPassword);
        try {
            writeListWith(listText(accounts, passwordsKept), with.activeId, removedKeys,
                          doubtAfter);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        const QStringList notUndone = co_await putBack(secrets, written);
        for (const QString &id : notUndone) {
            passwordRun().notUndone.insert(id);
            setProblem(id, PasswordProblem::unsettled);
        }
        // The journal as it was, with the entries that now may hold what no list says.
        storeDoubtIfChanged(doubtDuring, withIds(doubtBefore, notUndone),
                            QStringLiteral("saveAll"));
        if (!notUndone.isEmpty()) {
            log(QStringLiteral("AccountRepository.saveAll: 保存できず、鍵ストアも元に戻せない ids=")
                        + notUndone.join(QLatin1Char(',')),
                errorText(failure));
            throw SaveNotUndoneError(notUndoneText(accounts, notUndone).toStdString());
        }
        std::rethrow_exception(failure);
    }
    bumpAfterListWrite(activeBefore, with.activeId);
    for (const QString &id : std::as_const(passwordsSet)) {
        setProblem(id, std::nullopt);
        passwordRun().notUndone.remove(id);
    }

    QStringList settledAfter = co_await removeEntriesOf(secrets, goneIds);
    for (const SipAccount &account : std::as_const(writtenAfterList)) {
        const SecureStore::Persistence persistence =
                co_await secrets.write(passwordKeyFor(account.id()), account.password());
        passwordRun().written.insert(account.id());
        if (persistence == SecureStore::Persistence::lasting) {
            settledAfter.append(account.id());
            continue;
        }
        if (account.password().isEmpty() || passwordsKept.contains(account.id()))
            continue;
        heldForThisRunOnly = true;
        logHeldForThisRunOnly(account.id());
    }
    storeDoubtIfChanged(doubtAfter, withoutIds(doubtAfter, settledAfter),
                        QStringLiteral("saveAll"));
    if (heldForThisRunOnly)
        UnsavedPasswordNotice::instance().raise();
    co_return passwordsKept;
}

bool AccountRepository::hasStoredAccounts()
{
    try {
        if (const std::optional<QList<StoredEntry>> entries = readStoredEntries())
            return !entries->isEmpty();
    } catch (...) {
        return true;
    }
    const auto legacyServer = PreferencesStore::getString(PreferenceKeys::legacySipServer);
    const auto legacyUri = PreferencesStore::getString(PreferenceKeys::legacySipUri);
    return legacyServer && !legacyServer->isEmpty() && legacyUri && !legacyUri->isEmpty();
}

QCoro::Task<QList<SipAccount>> AccountRepository::_moveLegacyAccount()
{
    const QString server =
            PreferencesStore::getString(PreferenceKeys::legacySipServer).value_or(QString());
    const QString sipUri =
            PreferencesStore::getString(PreferenceKeys::legacySipUri).value_or(QString());
    const QString passwordKey = PreferenceKeys::legacySipPassword;
    if (server.isEmpty() || sipUri.isEmpty()) {
        // No account can be built from these; a password never stays in the preferences.
        if (PreferencesStore::contains(passwordKey)) {
            PreferencesStore::remove(passwordKey);
            log(QStringLiteral(
                    "AccountRepository: 旧設定のパスワードを削除（移行できるアカウントなし）"));
        }
        co_return QList<SipAccount>();
    }
    SipAccount::Fields fields;
    fields.label = QStringLiteral("デフォルト");
    fields.server = server;
    fields.sipUri = sipUri;
    fields.password = PreferencesStore::getString(passwordKey).value_or(QString());
    fields.displayName =
            PreferencesStore::getString(PreferenceKeys::legacySipDisplayName).value_or(QString());
    fields.transport = PreferencesStore::getString(PreferenceKeys::legacySipTransport)
                               .value_or(QStringLiteral("UDP"));
    fields.advanced.allowBadCert =
            PreferencesStore::getBool(PreferenceKeys::legacySipAllowBadCertificate).value_or(true);
    const SipAccount account = SipAccount::create(std::move(fields));
    const QList<SipAccount> accounts = oneAccount(account);
    QHash<QString, QString> preferencesCopies;
    preferencesCopies.insert(account.id(), account.password());
    // The password leaves the preferences only once the key store has it lastingly; until
    // then the stored entry carries it too, so the next start moves it from there.
    // One write: a kill between the list and the active id would leave no account active.
    _WithTheList with;
    with.activeId = account.id();
    with.legacyMove = true;
    const QSet<QString> keptInList = co_await _saveAllInTurn(accounts, preferencesCopies, with);
    if (!keptInList.isEmpty())
        log(QStringLiteral("AccountRepository: 鍵ストアがこの実行中だけの保持のため、旧設定の"
                           "パスワードを設定ファイルに残す（次回起動時に移行）"));
    co_return accounts;
}

std::optional<QString> AccountRepository::loadActiveId()
{
    return PreferencesStore::getString(PreferenceKeys::sipActiveAccountId);
}

QCoro::Task<> AccountRepository::saveActiveId(std::optional<QString> id)
{
    const WriteTurn turn;
    co_await turn.reached();
    writeActiveId(id);
}

bool AccountRepository::loadSyncEnabled()
{
    return PreferencesStore::getBool(PreferenceKeys::sipSyncEnabled).value_or(false);
}

void AccountRepository::saveSyncEnabled(bool enabled)
{
    PreferencesStore::setOrRemoveBool(PreferenceKeys::sipSyncEnabled,
                                      enabled ? std::optional<bool>(true) : std::nullopt);
}

std::optional<QDateTime> AccountRepository::loadLastSyncedAt()
{
    return storableIsoTime(
            PreferencesStore::getString(PreferenceKeys::sipSyncLastSyncedAt).value_or(QString()));
}

void AccountRepository::saveLastSyncedAt(const std::optional<QDateTime> &time)
{
    // A time that has no ISO-8601 text is no time: the key goes rather than hold "".
    const QString text = time ? isoUtcText(*time) : QString();
    PreferencesStore::setOrRemoveString(PreferenceKeys::sipSyncLastSyncedAt,
                                        text.isEmpty() ? std::nullopt : std::optional(text));
}

QString AccountRepository::syncEtagKeyFor(SyncEtagKind kind)
{
    switch (kind) {
    case SyncEtagKind::tamselExtension:
        return PreferenceKeys::sipSyncEtagTamsel;
    case SyncEtagKind::orgDistributed:
        return PreferenceKeys::sipSyncEtagOrg;
    case SyncEtagKind::personal:
        return PreferenceKeys::sipSyncEtagPersonal;
    }
    return PreferenceKeys::sipSyncEtagPersonal;
}

std::optional<QString> AccountRepository::loadSyncEtagFor(SyncEtagKind kind)
{
    return PreferencesStore::getString(syncEtagKeyFor(kind));
}

void AccountRepository::saveSyncEtagFor(SyncEtagKind kind, const std::optional<QString> &etag)
{
    PreferencesStore::setOrRemoveString(syncEtagKeyFor(kind),
                                        etag && !etag->isEmpty() ? etag : std::nullopt);
}

void AccountRepository::clearAllSyncEtags()
{
    PreferencesStore::remove(PreferenceKeys::legacySipSyncEtag);
    for (const SyncEtagKind kind :
         {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed, SyncEtagKind::personal})
        PreferencesStore::remove(syncEtagKeyFor(kind));
}

std::optional<qint64> AccountRepository::loadSyncedUserId()
{
    return PreferencesStore::getInt(PreferenceKeys::sipSyncedUserId);
}

void AccountRepository::saveSyncedUserId(std::optional<qint64> userId)
{
    PreferencesStore::setOrRemoveInt(PreferenceKeys::sipSyncedUserId, userId);
}

// Keeps the kiosk account beside the local ones (made local again where an earlier version
// pushed it): it belongs to the device, not to the hub user who logs out.
QCoro::Task<int> AccountRepository::purgeSyncedData()
{
    // One turn from the read to the last write, so that no save in between is undone.
    const WriteTurn turn;
    co_await turn.reached();
    int removed = 0;
    std::optional<QList<SipAccount>> all;
    bool purgedAsStored = false;
    try {
        const std::optional<QList<StoredEntry>> stored = readStoredEntries();
        const QStringList shared = stored ? sharedIds(accountsOf(*stored)) : QStringList();
        if (shared.isEmpty()) {
            all = co_await _loadAllInTurn();
        } else {
            removed = co_await purgeEntriesSharingIds(*stored, shared);
            purgedAsStored = true;
        }
    } catch (const SipAccountFormatError &error) {
        log(QStringLiteral(
                    "AccountRepository.purgeSyncedData: アカウント一覧を読めないためそのまま残す"),
            error.message());
    }
    // The list, the active id and the sync bookkeeping go in one write: a purge that cannot be
    // stored leaves them, and every password, as they were.
    if (all) {
        QList<SipAccount> kept;
        for (const SipAccount &account : *all) {
            if (keptByPurge(account))
                kept.append(asDeviceAccount(account));
        }
        const QHash<QString, QString> noPreferencesCopies;
        _WithTheList with;
        with.activeId = activeIdKeptIn(kept);
        with.removedKeys = syncBookkeepingKeys();
        co_await _saveAllInTurn(kept, noPreferencesCopies, with);
        removed = int(all->size() - kept.size());
    } else if (!purgedAsStored) {
        PreferencesStore::setValues(QJsonObject(), syncBookkeepingKeys());
    }
    co_return removed;
}
