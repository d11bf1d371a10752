#include "sip/accounts/account_repository.h"

#include "sip/accounts/account_list_store.h"
#include "sip/accounts/account_preferences.h"
#include "sip/accounts/kiosk_account.h"
#include "sip/accounts/password_change.h"
#include "sip/accounts/password_ledger.h"
#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sync_bookkeeping.h"
#include "sip/accounts/unsaved_password_notice.h"
#include "sip/sip_account_format_error.h"
#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/secure_store.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {

using StoredEntry = AccountListStore::StoredEntry;
using Journal = PasswordLedger::Journal;

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

void logKeptInPreferences(const QString &accountId)
{
    log(QStringLiteral("AccountRepository.loadAll: 鍵ストアがこの実行中だけの保持のため、"
                       "パスワードを設定ファイルに残す（次回起動時に移行） id=")
        + accountId);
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

QString saveHoldName()
{
    return QStringLiteral("SIP アカウントの保存");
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

// The stored entry of the active account, read from the preferences alone; none when no list
// is stored (or it cannot be read), its ids are shared or no account of it is active.
std::optional<StoredEntry> storedActiveEntry()
{
    std::optional<QList<StoredEntry>> stored;
    try {
        stored = AccountListStore::readEntries();
    } catch (const std::exception &) {
        return std::nullopt; // loadAll tells why
    }
    const std::optional<QString> activeId = AccountListStore::loadActiveId();
    if (!stored || !activeId
        || !AccountListStore::sharedIds(AccountListStore::accountsOf(*stored)).isEmpty())
        return std::nullopt;
    for (const StoredEntry &entry : *stored) {
        if (entry.account.id() == *activeId)
            return entry;
    }
    return std::nullopt;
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
        const QString password = co_await PasswordLedger::read(secrets, entry.account.id(),
                                                               PasswordLedger::journal());
        accounts.append(withPassword(entry.account, password));
    }
    if (!passwordInList)
        AccountListStore::dropMovedLegacyPassword();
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
// active account stays when it is kept, else the next line takes its place (nextActiveAccount,
// under the login held now), or none; no active account stays none.
std::optional<QString> activeIdKeptIn(const QList<SipAccount> &kept)
{
    const std::optional<QString> active = AccountListStore::loadActiveId();
    const bool activeKept =
            active && std::any_of(kept.cbegin(), kept.cend(), [&active](const SipAccount &account) {
                return account.id() == *active;
            });
    if (!active || activeKept)
        return active;
    const std::optional<SipAccount> next =
            AccountRepository::nextActiveAccount(kept, SessionToken::instance().loginState());
    return next ? std::optional<QString>(next->id()) : std::nullopt;
}

// Revision after a list write: once for the list, once more when the active id changed with it.
void bumpAfterListWrite(const std::optional<QString> &activeBefore,
                        const std::optional<QString> &activeAfter)
{
    AccountRepository::revision().bump();
    if (activeBefore != activeAfter)
        AccountRepository::revision().bump();
}

// The password entries of accounts no stored list names (their list without them is stored).
// Answers the ids whose entry the key store removed; the others stay in the journal and are
// tried again once the key store answers, or at the next load.
QCoro::Task<QStringList> removeEntriesOf(SecureStore &secrets, QStringList goneIds)
{
    QStringList removedIds;
    for (const QString &id : std::as_const(goneIds)) {
        const SecureStoreResult removed = co_await secrets.remove(PasswordLedger::keyFor(id));
        if (removed.isDone())
            removedIds.append(id);
        else
            PasswordLedger::logRemovalNotDone(id, removed.text());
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
    const QList<SipAccount> keptAccounts = AccountListStore::accountsOf(kept);
    const std::optional<QString> activeBefore = AccountListStore::loadActiveId();
    const std::optional<QString> activeAfter = activeIdKeptIn(keptAccounts);
    const QStringList gone(goneIds.cbegin(), goneIds.cend());
    const Journal journal = PasswordLedger::journal().with(gone);
    const QStringList leftBehind =
            AccountPreferences::leftBehind(AccountListStore::accountsOf(entries), keptAccounts);
    AccountListStore::write(AccountListStore::entryListText(kept), activeAfter,
                            SyncBookkeeping::purgedKeys() + leftBehind, journal);
    AccountPreferences::forgetInMemory(leftBehind);
    SyncBookkeeping::keepPushesOf(keptIds);
    bumpAfterListWrite(activeBefore, activeAfter);
    const QStringList removed = co_await removeEntriesOf(SecureStore::instance(), gone);
    PasswordLedger::storeIfChanged(journal, journal.without(removed),
                                   QStringLiteral("purgeSyncedData"));
    co_return int(entries.size() - kept.size());
}

} // namespace

std::optional<PasswordProblem> AccountRepository::passwordProblem(const QString &accountId)
{
    return PasswordLedger::problem(accountId);
}

std::optional<SipAccount> AccountRepository::nextActiveAccount(const QList<SipAccount> &accounts,
                                                               LoginState login)
{
    const PasswordLedger::Journal journal = PasswordLedger::journal();
    for (const SipAccount &account : accounts) {
        const QString &id = account.id();
        // An entry in doubt that no save has under way is not used until the user gives the
        // password again, whether or not this run has read it yet.
        const bool passwordKnown = !PasswordLedger::problem(id)
                && (!journal.lists(id) || journal.underWay.contains(id));
        if (passwordKnown && isAccountUsable(account, login == LoginState::loggedIn))
            return account;
    }
    return std::nullopt;
}

QString AccountRepository::passwordKeyFor(const QString &accountId)
{
    return PasswordLedger::keyFor(accountId);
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

QCoro::Task<std::optional<SipAccount>> AccountRepository::loadActive()
{
    const std::optional<StoredEntry> entry = storedActiveEntry();
    if (!entry || entry->inlinePassword)
        co_return std::nullopt;
    const int revisionBefore = revision().value();
    const QString id = entry->account.id();
    // A read of the key already in flight (loadAll's) is joined, not asked again.
    const SecureStoreResult stored = co_await SecureStore::instance().read(passwordKeyFor(id));
    // Weighed as it stands once the key store answered: a save under way lists the entry in
    // the journal before it touches it, and a save completed meanwhile raised revision.
    const bool known = stored.isDone() && stored.value() && !PasswordLedger::problem(id)
            && !PasswordLedger::notUndone(id) && !PasswordLedger::journal().lists(id);
    if (!known || revision().value() != revisionBefore)
        co_return std::nullopt;
    co_return withPassword(entry->account, *stored.value());
}

QCoro::Task<> AccountRepository::saveAll(QList<SipAccount> accounts)
{
    const QuitHolds::Hold hold = QuitHolds::hold(saveHoldName());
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
    const QuitHolds::Hold hold = QuitHolds::hold(saveHoldName());
    const WriteTurn turn;
    co_await turn.reached();
    const QHash<QString, QString> noPreferencesCopies;
    _WithTheList with;
    with.activeId = activeId;
    co_await _saveAllInTurn(accounts, noPreferencesCopies, with);
}

QCoro::Task<QList<SipAccount>> AccountRepository::_loadAllInTurn()
{
    const std::optional<QList<StoredEntry>> stored = AccountListStore::readEntries();
    if (!stored)
        co_return co_await _moveLegacyAccount();
    const QList<StoredEntry> &entries = *stored;
    const QStringList shared = AccountListStore::sharedIds(AccountListStore::accountsOf(entries));
    if (!shared.isEmpty())
        co_return co_await accountsSharingIds(entries, shared);

    SecureStore &secrets = SecureStore::instance();
    const Journal journal = PasswordLedger::journal();
    QList<SipAccount> accounts;
    QSet<QString> passwordsKept; // the key store holds them for this run only
    QStringList settled;         // entries in doubt that now hold their password lastingly
    QStringList named;
    bool rewrite = false;
    // Every password is asked for at once, the active account's first: a slow read holds the
    // list for its own time, not for the sum of all, and the active line's read is not queued
    // behind the others.
    std::vector<std::optional<QCoro::Task<QString>>> reads(entries.size());
    const std::optional<QString> activeId = AccountListStore::loadActiveId();
    const auto startRead = [&](qsizetype at) {
        if (!entries.at(at).inlinePassword && !reads[size_t(at)])
            reads[size_t(at)].emplace(
                    PasswordLedger::read(secrets, entries.at(at).account.id(), journal));
    };
    for (qsizetype at = 0; at < entries.size(); ++at) {
        if (entries.at(at).account.id() == activeId)
            startRead(at);
    }
    for (qsizetype at = 0; at < entries.size(); ++at)
        startRead(at);
    for (qsizetype at = 0; at < entries.size(); ++at) {
        const StoredEntry &entry = entries.at(at);
        const QString &id = entry.account.id();
        named.append(id);
        if (entry.inlinePassword) {
            const SecureStoreResult written =
                    co_await secrets.write(passwordKeyFor(id), *entry.inlinePassword);
            PasswordLedger::noteWritten(id);
            PasswordLedger::setProblem(id, std::nullopt);
            if (written.isDone()) {
                rewrite = true;
                settled.append(id);
            } else {
                passwordsKept.insert(id);
                logKeptInPreferences(id);
            }
            accounts.append(entry.account);
        } else {
            rewrite = rewrite || entry.carriesPasswordKey;
            const QString password = co_await std::move(*reads[size_t(at)]);
            accounts.append(withPassword(entry.account, password));
            // A save cut short left the account's own password, old or new: it is settled once
            // the key store holds it lastingly (not just this run's copy of a write not taken).
            if (journal.underWay.contains(id) && !PasswordLedger::problem(id)
                && !secrets.holdsForThisRunOnly(passwordKeyFor(id)))
                settled.append(id);
        }
    }
    // Passwords that are in the key store now leave the list; it goes back in the same turn,
    // so it is still the list read above. Preferences that cannot be written keep the list as
    // it is, passwords included, and the move runs again at the next load.
    if (rewrite || passwordsKept.isEmpty())
        AccountListStore::tidyAfterLoad(rewrite ? std::optional<QString>(
                                                AccountListStore::listText(accounts, passwordsKept))
                                                : std::nullopt,
                                        passwordsKept.isEmpty());
    // Entries that no account names any more (a removal the key store refused, a save cut
    // short): removed now, once per run or each time the key store answers again, so that a
    // key store that does not answer is waited for once only.
    QStringList orphans;
    for (const QString &id : journal.inDoubt) {
        if (!named.contains(id) && !PasswordLedger::removalTried(id)) {
            orphans.append(id);
            PasswordLedger::noteRemovalTried(id);
        }
    }
    const QStringList removed = co_await removeEntriesOf(secrets, orphans);
    PasswordLedger::storeIfChanged(journal, journal.without(settled).without(removed),
                                   QStringLiteral("loadAll"));
    co_return sortAccountsForDisplay(accounts);
}

QCoro::Task<QSet<QString>>
AccountRepository::_saveAllInTurn(QList<SipAccount> accounts,
                                  QHash<QString, QString> preferencesCopies, _WithTheList with)
{
    const QStringList shared = AccountListStore::sharedIds(accounts);
    if (!shared.isEmpty())
        throw SipAccountFormatError(sharedIdsRefusal(shared));
    const AccountListStore::Previous previous = AccountListStore::previous();
    if (previous.unreadable)
        AccountListStore::keepUnreadableListAside(previous.reason);
    for (auto it = previous.inlinePasswords.cbegin(); it != previous.inlinePasswords.cend(); ++it)
        preferencesCopies.insert(it.key(), it.value());
    const std::optional<QString> activeBefore = loadActiveId();

    QSet<QString> ids;
    for (const SipAccount &account : std::as_const(accounts))
        ids.insert(account.id());
    QStringList goneIds;
    for (const QString &id : previous.ids) {
        if (!ids.contains(id))
            goneIds.append(id);
    }
    QStringList removedKeys = with.removedKeys;
    const QStringList leftBehind = AccountPreferences::leftBehind(previous.accounts, accounts);
    removedKeys.append(leftBehind);

    PasswordChange change(SecureStore::instance(), accounts, previous.accounts, preferencesCopies,
                          goneIds, PasswordLedger::journal());
    const auto storeJournal = [](const Journal &journal) {
        QJsonObject values;
        QStringList removed;
        PasswordLedger::putInto(values, removed, journal);
        PreferencesStore::setValues(values, removed);
    };
    const auto commit = [&](const QSet<QString> &passwordsKept, const Journal &journal) {
        QStringList keys = removedKeys;
        if (with.legacyMove && passwordsKept.isEmpty())
            keys.append(PreferenceKeys::legacySipPassword);
        AccountListStore::write(AccountListStore::listText(accounts, passwordsKept), with.activeId,
                                keys, journal);
        AccountPreferences::forgetInMemory(leftBehind);
        bumpAfterListWrite(activeBefore, with.activeId);
    };
    const PasswordChange::Outcome outcome = co_await change.run(storeJournal, commit);
    if (outcome.heldForThisRunOnly)
        UnsavedPasswordNotice::instance().raise();
    co_return outcome.passwordsKept;
}

bool AccountRepository::hasStoredAccounts()
{
    return AccountListStore::hasStoredAccounts();
}

QCoro::Task<QList<SipAccount>> AccountRepository::_moveLegacyAccount()
{
    const std::optional<SipAccount> legacy = AccountListStore::legacyAccount();
    if (!legacy)
        co_return QList<SipAccount>();
    const SipAccount &account = *legacy;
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
    return AccountListStore::loadActiveId();
}

QCoro::Task<> AccountRepository::saveActiveId(std::optional<QString> id)
{
    const QuitHolds::Hold hold = QuitHolds::hold(saveHoldName());
    const WriteTurn turn;
    co_await turn.reached();
    AccountListStore::writeActiveId(id);
    revision().bump();
}

bool AccountRepository::loadSyncEnabled()
{
    return SyncBookkeeping::loadEnabled();
}

void AccountRepository::saveSyncEnabled(bool enabled)
{
    SyncBookkeeping::saveEnabled(enabled);
}

std::optional<QDateTime> AccountRepository::loadLastSyncedAt()
{
    return SyncBookkeeping::loadLastSyncedAt();
}

void AccountRepository::saveLastSyncedAt(const std::optional<QDateTime> &time)
{
    SyncBookkeeping::saveLastSyncedAt(time);
}

QString AccountRepository::syncEtagKeyFor(SyncEtagKind kind)
{
    return SyncBookkeeping::etagKeyFor(kind);
}

std::optional<QString> AccountRepository::loadSyncEtagFor(SyncEtagKind kind)
{
    return SyncBookkeeping::loadEtagFor(kind);
}

void AccountRepository::saveSyncEtagFor(SyncEtagKind kind, const std::optional<QString> &etag)
{
    SyncBookkeeping::saveEtagFor(kind, etag);
}

void AccountRepository::clearAllSyncEtags()
{
    SyncBookkeeping::clearAllEtags();
}

std::optional<qint64> AccountRepository::loadSyncedUserId()
{
    return SyncBookkeeping::loadSyncedUserId();
}

void AccountRepository::saveSyncedUserId(std::optional<qint64> userId)
{
    SyncBookkeeping::saveSyncedUserId(userId);
}

QList<UnconfirmedPush> AccountRepository::unconfirmedPushes()
{
    return SyncBookkeeping::unconfirmedPushes();
}

void AccountRepository::markPushUnconfirmed(const UnconfirmedPush &push)
{
    SyncBookkeeping::markPushUnconfirmed(push);
}

void AccountRepository::settlePush(const QString &accountId)
{
    SyncBookkeeping::settlePush(accountId);
}

// Keeps the kiosk account beside the local ones (made local again where an earlier version
// pushed it): it belongs to the device, not to the hub user who logs out.
QCoro::Task<int> AccountRepository::purgeSyncedData()
{
    const QuitHolds::Hold hold = QuitHolds::hold(saveHoldName());
    // One turn from the read to the last write, so that no save in between is undone.
    const WriteTurn turn;
    co_await turn.reached();
    int removed = 0;
    std::optional<QList<SipAccount>> all;
    bool purgedAsStored = false;
    try {
        const std::optional<QList<StoredEntry>> stored = AccountListStore::readEntries();
        const QStringList shared = stored
                ? AccountListStore::sharedIds(AccountListStore::accountsOf(*stored))
                : QStringList();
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
        with.removedKeys = SyncBookkeeping::purgedKeys();
        co_await _saveAllInTurn(kept, noPreferencesCopies, with);
        removed = int(all->size() - kept.size());
        QSet<QString> keptIds;
        for (const SipAccount &account : std::as_const(kept))
            keptIds.insert(account.id());
        SyncBookkeeping::keepPushesOf(keptIds);
    } else if (!purgedAsStored) {
        PreferencesStore::setValues(QJsonObject(), SyncBookkeeping::purgedKeys());
    }
    co_return removed;
}

QCoro::Task<> AccountRepository::retryPending()
{
    const WriteTurn turn;
    co_await turn.reached();
    // The key store answers again: a removal it did not carry out is worth asking once more.
    PasswordLedger::forgetRemovalsTried();
    std::optional<QList<StoredEntry>> stored;
    try {
        stored = AccountListStore::readEntries();
    } catch (const SipAccountFormatError &) {
        co_return; // nothing can be told apart; the next save keeps it aside
    }
    QStringList named;
    if (stored) {
        for (const StoredEntry &entry : *stored)
            named.append(entry.account.id());
    }
    SecureStore &secrets = SecureStore::instance();
    const Journal journal = PasswordLedger::journal();
    QStringList settled;
    QStringList orphans;
    for (const QString &id : journal.inDoubt) {
        if (!named.contains(id)) {
            orphans.append(id);
            PasswordLedger::noteRemovalTried(id);
            continue;
        }
        // A password this run wrote without an answer: settled once the key store has carried
        // the write out (a late answer), else written again from this run's copy.
        if (!PasswordLedger::wrote(id) || PasswordLedger::notUndone(id))
            continue;
        if (!secrets.holdsForThisRunOnly(passwordKeyFor(id))) {
            settled.append(id);
            continue;
        }
        const SecureStoreResult held = co_await secrets.read(passwordKeyFor(id));
        if (!held.isDone() || !held.value())
            continue;
        const SecureStoreResult written = co_await secrets.write(passwordKeyFor(id), *held.value());
        if (written.isDone())
            settled.append(id);
    }
    const QStringList removed = co_await removeEntriesOf(secrets, orphans);
    PasswordLedger::storeIfChanged(journal, journal.without(settled).without(removed),
                                   QStringLiteral("retryPending"));
    // Readers load again, which reads the passwords that were not known.
    if (PasswordLedger::hasUnreadPasswords())
        revision().bump();
}
