// The account store over any preferences file and key store. The input is a JSON object:
//   {"preferences": {...the preferences file...}, "secrets": {"key": "value", ...},
//    "keyStore": "lasting" | "thisRunOnly" | "failing"}
// What must hold: a failure changes no stored byte; what loadAll answers, saved and loaded
// again after a restart, is the same list with the same passwords (or, when two accounts share
// an id, is refused and nothing changes); a purge keeps exactly the local accounts; the sync
// bookkeeping reads back what it wrote.

#include "support/fuzz_input.h"

#include "support/memory_secure_store.h"
#include "support/task_runner.h"

#include "sip/accounts/account_repository.h"
#include "sip/accounts/password_problem.h"
#include "sip/sip_account_format_error.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

using FuzzInput::require;

QString preferencesPath()
{
    return FuzzInput::scratchPath(QStringLiteral("preferences.json"));
}

QByteArray preferencesFile()
{
    return FuzzInput::fileContent(preferencesPath());
}

void startFrom(const QByteArray &content)
{
    require(PreferencesStore::openAt(FuzzInput::preferencesFreshFile(content)).ok,
            "the preferences open");
}

QString describe(const QList<SipAccount> &accounts)
{
    QStringList lines;
    for (const SipAccount &account : accounts)
        lines << QString::fromUtf8(account.toJson().toJson());
    return lines.join(QLatin1Char('\n'));
}

// The ids the stored list names. An entry without one gets a fresh id at every read, so only
// these can be compared across reads of a list that is never written back.
QSet<QString> storedIds()
{
    QSet<QString> ids;
    const QString text =
            PreferencesStore::getString(QStringLiteral("sip_accounts_v2")).value_or(QString());
    for (const QJsonValue &element : QJsonDocument::fromJson(text.toUtf8()).array()) {
        const QJsonValue id = element.toObject().value(QStringLiteral("id"));
        if (id.isString())
            ids.insert(id.toString());
    }
    return ids;
}

QList<SipAccount> withIdsIn(const QList<SipAccount> &accounts, const QSet<QString> &ids)
{
    QList<SipAccount> kept;
    for (const SipAccount &account : accounts) {
        if (ids.contains(account.id()))
            kept.append(account);
    }
    return kept;
}

bool sharesIds(const QList<SipAccount> &accounts)
{
    QSet<QString> ids;
    for (const SipAccount &account : accounts)
        ids.insert(account.id());
    return ids.size() != accounts.size();
}

// Runs an operation of the store; a failure must leave the preferences file as it was.
template<typename Operation>
bool succeeds(const char *what, Operation &&operation)
{
    const QByteArray before = preferencesFile();
    try {
        operation();
        return true;
    } catch (const SipAccountFormatError &) {
    } catch (const SaveNotUndoneError &) {
    } catch (const PreferencesError &) { }
    require(preferencesFile() == before, what, QString::fromUtf8(before));
    return false;
}

void checkBookkeeping()
{
    const std::optional<QDateTime> syncedAt = AccountRepository::loadLastSyncedAt();
    AccountRepository::saveLastSyncedAt(syncedAt);
    require(AccountRepository::loadLastSyncedAt() == syncedAt,
            "the last sync time reads back as written");
    const std::optional<qint64> user = AccountRepository::loadSyncedUserId();
    AccountRepository::saveSyncedUserId(user);
    require(AccountRepository::loadSyncedUserId() == user, "the synced user reads back");
    for (const SyncEtagKind kind :
         {SyncEtagKind::tamselExtension, SyncEtagKind::orgDistributed, SyncEtagKind::personal}) {
        const std::optional<QString> etag = AccountRepository::loadSyncEtagFor(kind);
        AccountRepository::saveSyncEtagFor(kind, etag);
        const std::optional<QString> again = AccountRepository::loadSyncEtagFor(kind);
        require(again == etag || (etag && etag->isEmpty() && !again), "an ETag reads back");
    }
}

void checkPurge(const QList<SipAccount> &loaded, const QSet<QString> &comparable)
{
    QList<SipAccount> local;
    for (const SipAccount &account : loaded) {
        if (account.origin() == AccountOrigin::local)
            local.append(account);
    }
    int removed = -1;
    if (!succeeds("a failed purge changes nothing",
                  [&removed] { removed = runTask(AccountRepository::purgeSyncedData()); }))
        return;
    require(removed == loaded.size() - local.size(), "a purge counts what it removed");
    QList<SipAccount> left;
    if (!succeeds("a failed load changes nothing",
                  [&left] { left = runTask(AccountRepository::loadAll()); }))
        return;
    require(left.size() == local.size()
                    && withIdsIn(left, comparable) == withIdsIn(local, comparable),
            "a purge keeps exactly the local accounts",
            describe(local) + QStringLiteral("\n--\n") + describe(left));
    const std::optional<QString> active = AccountRepository::loadActiveId();
    require(!active
                    || std::any_of(local.cbegin(), local.cend(),
                                   [&active](const SipAccount &a) { return a.id() == *active; })
                    || !std::any_of(loaded.cbegin(), loaded.cend(),
                                    [&active](const SipAccount &a) { return a.id() == *active; }),
            "the active account is not one that a purge removed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonObject> input = FuzzInput::object(FuzzInput::bytes(data, size));
    if (!input)
        return 0;
    startFrom(QJsonDocument(input->value(QStringLiteral("preferences")).toObject()).toJson());
    auto store = std::make_unique<MemorySecureStore>();
    const QJsonObject secrets = input->value(QStringLiteral("secrets")).toObject();
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        store->setValue(it.key(), it.value().toString());
    const QString keyStore = input->value(QStringLiteral("keyStore")).toString();
    if (keyStore == QLatin1String("thisRunOnly"))
        store->setMode(MemorySecureStore::Mode::memoryOnly);
    else if (keyStore == QLatin1String("failing"))
        store->setMode(MemorySecureStore::Mode::fail);
    SecureStore::setInstance(std::move(store));

    checkBookkeeping();
    QList<SipAccount> loaded;
    if (!succeeds("a failed load changes nothing",
                  [&loaded] { loaded = runTask(AccountRepository::loadAll()); }))
        return 0;
    if (sharesIds(loaded)) {
        const bool saved = succeeds("a refused save changes nothing",
                                    [&loaded] { runTask(AccountRepository::saveAll(loaded)); });
        require(!saved, "a list that repeats an id is not saved", describe(loaded));
    } else if (!succeeds("a failed save changes nothing",
                         [&loaded] { runTask(AccountRepository::saveAll(loaded)); })) {
        return 0;
    }
    // The next start reads the file anew; the key store keeps what it held.
    require(PreferencesStore::openAt(preferencesPath()).ok, "the preferences open again");
    const QSet<QString> comparable = storedIds();
    QList<SipAccount> again;
    if (!succeeds("a failed load changes nothing",
                  [&again] { again = runTask(AccountRepository::loadAll()); }))
        return 0;
    require(again.size() == loaded.size()
                    && withIdsIn(again, comparable) == withIdsIn(loaded, comparable),
            "saved accounts load again as they were",
            describe(loaded) + QStringLiteral("\n--\n") + describe(again));
    checkPurge(loaded, comparable);
    return 0;
}
