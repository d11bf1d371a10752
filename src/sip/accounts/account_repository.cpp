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

// The accounts whose password no key store answered for in this run.
QSet<QString> &unreadPasswords()
{
    static QSet<QString> ids;
    return ids;
}

// The account's password from the key store: empty when it holds none, and empty, with the
// account noted as unread, when no key store answers.
QCoro::Task<QString> readPassword(SecureStore &secrets, QString accountId)
{
    try {
        const std::optional<QString> stored =
                co_await secrets.read(AccountRepository::passwordKeyFor(accountId));
        unreadPasswords().remove(accountId);
        co_return stored.value_or(QString());
    } catch (const SecureStoreUnanswered &error) {
        if (!unreadPasswords().contains(accountId))
            log(QStringLiteral("AccountRepository.loadAll: 鍵ストアが応答しないため、パスワードを"
                               "読み込めない id=")
                        + accountId,
                QString::fromUtf8(error.what()));
        unreadPasswords().insert(accountId);
        co_return QString();
    }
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
        const QString password = co_await readPassword(secrets, entry.account.id());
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

// The list text, the active id and the removed keys in one preferences write.
void writeListWith(const QString &listText, const std::optional<QString> &activeId,
                   QStringList removedKeys)
{
    QJsonObject values;
    values.insert(PreferenceKeys::sipAccounts, listText);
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

bool isUnanswered(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStoreUnanswered &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What a password entry held before a save wrote it: put back when the save fails.
struct EntryBefore
{
    QString key;
    std::optional<QString> value; // none: the key held nothing
};

void logPutBackFailure(const QString &key, const std::exception_ptr &failure)
{
    log(QStringLiteral("AccountRepository.saveAll: 保存できなかった変更を鍵ストアで戻せない key=")
                + key,
        errorText(failure));
}

// After a failed save: each entry the save wrote holds again what it held before, newest first.
QCoro::Task<> putBack(SecureStore &secrets, QList<EntryBefore> written)
{
    for (qsizetype i = written.size() - 1; i >= 0; --i) {
        const EntryBefore &entry = written.at(i);
        if (entry.value) {
            const TaskOutcome<SecureStore::Persistence> restored =
                    co_await outcomeOf(secrets.write(entry.key, *entry.value));
            if (restored.failure)
                logPutBackFailure(entry.key, restored.failure);
        } else {
            const TaskOutcome<void> removed = co_await outcomeOf(secrets.remove(entry.key));
            if (removed.failure)
                logPutBackFailure(entry.key, removed.failure);
        }
    }
}

void logRemovalFailure(const QString &id, const std::exception_ptr &failure)
{
    log(QStringLiteral(
                "AccountRepository.saveAll: 一覧から外れたアカウントのパスワードを鍵ストアから"
                "削除できない id=")
                + id,
        errorText(failure));
}

// Once the list without them is stored: the password entries of the accounts that left it. A
// removal that fails leaves an entry that no account names, and is logged; the save stands.
QCoro::Task<> removeEntriesOf(SecureStore &secrets, QStringList goneIds)
{
    for (const QString &id : std::as_const(goneIds)) {
        const TaskOutcome<void> removed =
                co_await outcomeOf(secrets.remove(AccountRepository::passwordKeyFor(id)));
        if (removed.failure)
            logRemovalFailure(id, removed.failure);
    }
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
    writeListWith(entryListText(kept), activeAfter, syncBookkeepingKeys());
    bumpAfterListWrite(activeBefore, activeAfter);
    co_await removeEntriesOf(SecureStore::instance(),
                             QStringList(goneIds.cbegin(), goneIds.cend()));
    co_return int(entries.size() - kept.size());
}

} // namespace

bool AccountRepository::passwordUnread(const QString &accountId)
{
    return unreadPasswords().contains(accountId);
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
    QList<SipAccount> accounts;
    QSet<QString> passwordsKept; // the key store holds them for this run only
    bool rewrite = false;
    for (const StoredEntry &entry : entries) {
        const QString secretKey = passwordKeyFor(entry.account.id());
        if (entry.inlinePassword) {
            const SecureStore::Persistence persistence =
                    co_await secrets.write(secretKey, *entry.inlinePassword);
            if (persistence == SecureStore::Persistence::lasting) {
                rewrite = true;
            } else {
                passwordsKept.insert(entry.account.id());
                logKeptInPreferences(QStringLiteral("loadAll"), entry.account.id());
            }
            accounts.append(entry.account);
        } else {
            rewrite = rewrite || entry.carriesPasswordKey;
            const QString password = co_await readPassword(secrets, entry.account.id());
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

    // The passwords first, each entry's content read before, so that a failure can put back
    // what the save changed.
    SecureStore &secrets = SecureStore::instance();
    QSet<QString> ids;
    QSet<QString> passwordsKept;
    QList<EntryBefore> written;
    QList<SipAccount> writtenAfterList;
    QStringList passwordsSet; // known again once the save stands
    bool heldForThisRunOnly = false;
    std::exception_ptr failure;
    for (const SipAccount &account : accounts) {
        ids.insert(account.id());
        // The empty password of an account whose password could not be read stands for the
        // unknown one: the entry stays as it is.
        if (account.password().isEmpty() && unreadPasswords().contains(account.id()))
            continue;
        const QString key = passwordKeyFor(account.id());
        const TaskOutcome<std::optional<QString>> before = co_await outcomeOf(secrets.read(key));
        if (before.failure && isUnanswered(before.failure)) {
            // No key store answers, so the write only reaches this run's memory: it goes after
            // the list. A copy in the preferences stays, as it would for such a write.
            writtenAfterList.append(account);
            const auto copy = preferencesCopies.constFind(account.id());
            if (copy != preferencesCopies.constEnd() && *copy == account.password()) {
                passwordsKept.insert(account.id());
                logKeptInPreferences(QStringLiteral("saveAll"), account.id());
            }
            continue;
        }
        if (before.failure) {
            failure = before.failure;
            break;
        }
        const std::optional<QString> &held = *before.value;
        const TaskOutcome<SecureStore::Persistence> wrote =
                co_await outcomeOf(secrets.write(key, account.password()));
        if (wrote.failure) {
            failure = wrote.failure;
            break;
        }
        if (held != std::optional<QString>(account.password())) {
            EntryBefore entry;
            entry.key = key;
            entry.value = held;
            written.append(entry);
        }
        passwordsSet.append(account.id());
        if (*wrote.value == SecureStore::Persistence::lasting || account.password().isEmpty())
            continue;
        // The preferences copy stays while it is this password; a new one lives in this run.
        const auto copy = preferencesCopies.constFind(account.id());
        if (copy != preferencesCopies.constEnd() && *copy == account.password()) {
            passwordsKept.insert(account.id());
            logKeptInPreferences(QStringLiteral("saveAll"), account.id());
        } else {
            heldForThisRunOnly = true;
            logHeldForThisRunOnly(account.id());
        }
    }
    if (!failure) {
        QStringList removedKeys = with.removedKeys;
        if (with.legacyMove && passwordsKept.isEmpty())
            removedKeys.append(PreferenceKeys::legacySipPassword);
        try {
            writeListWith(listText(accounts, passwordsKept), with.activeId, removedKeys);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        co_await putBack(secrets, written);
        std::rethrow_exception(failure);
    }
    bumpAfterListWrite(activeBefore, with.activeId);
    for (const QString &id : std::as_const(passwordsSet))
        unreadPasswords().remove(id);

    QStringList goneIds;
    for (const QString &id : previous.ids) {
        if (!ids.contains(id))
            goneIds.append(id);
    }
    co_await removeEntriesOf(secrets, goneIds);
    for (const SipAccount &account : std::as_const(writtenAfterList)) {
        const SecureStore::Persistence persistence =
                co_await secrets.write(passwordKeyFor(account.id()), account.password());
        unreadPasswords().remove(account.id());
        const bool keptInList = passwordsKept.contains(account.id());
        if (persistence == SecureStore::Persistence::lasting || account.password().isEmpty()
            || keptInList)
            continue;
        heldForThisRunOnly = true;
        logHeldForThisRunOnly(account.id());
    }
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
