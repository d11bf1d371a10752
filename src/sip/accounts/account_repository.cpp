#include "sip/accounts/account_repository.h"

#include "sip/accounts/sip_account_format_error.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

// One element of the stored list. `inlinePassword` is set when the element still carries a
// "password" text from before passwords moved to the key store; `carriesPasswordKey` also
// covers a null "password", which only needs dropping.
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

QString listText(const QList<SipAccount> &accounts)
{
    QJsonArray list;
    for (const SipAccount &account : accounts) {
        QJsonObject json = account.toJson();
        json.remove(QStringLiteral("password"));
        list.append(json);
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

void writeList(const QList<SipAccount> &accounts)
{
    PreferencesStore::setString(PreferenceKeys::sipAccounts, listText(accounts));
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

// What a saveAll is about to replace: the ids it had, or the fact that it cannot be read.
struct PreviousList
{
    QStringList ids;
    bool unreadable = false;
    QString reason;
};

PreviousList previousList()
{
    PreviousList previous;
    const QString listKey = PreferenceKeys::sipAccounts;
    if (!PreferencesStore::contains(listKey))
        return previous;
    const auto text = PreferencesStore::getString(listKey);
    if (!text) {
        previous.unreadable = true;
        previous.reason = QStringLiteral("stored SIP accounts are not a text");
        return previous;
    }
    try {
        for (const StoredEntry &entry : parseStoredList(*text))
            previous.ids.append(entry.account.id());
    } catch (const SipAccountFormatError &error) {
        previous.unreadable = true;
        previous.reason = error.message();
    }
    return previous;
}

// Keeps the unreadable list in a file beside the preferences (it may hold credentials, so it
// is readable by the user alone) before anything replaces it. Throws when no copy can be made.
void keepUnreadableListAside(const QString &reason)
{
    const QString folder = QFileInfo(PreferencesStore::filePath()).absolutePath();
    const QString path = folder + QLatin1Char('/') + PreferenceKeys::sipAccounts
            + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
            + QStringLiteral(".json");
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly)
            && file.write(storedListText().toUtf8()) >= 0
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && file.commit();
    if (!written) {
        const QString failure = QStringLiteral("cannot keep the unreadable SIP account list at ")
                + path + QStringLiteral(": ") + file.errorString();
        log(QStringLiteral("AccountRepository.saveAll: "
                           "読めないアカウント一覧を退避できないため保存しない"),
            failure);
        throw SipAccountFormatError(failure);
    }
    log(QStringLiteral("AccountRepository.saveAll: 読めないアカウント一覧を退避した path=") + path,
        reason);
}

} // namespace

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
    const QString listKey = PreferenceKeys::sipAccounts;
    if (!PreferencesStore::contains(listKey))
        co_return co_await _moveLegacyAccount();
    const auto text = PreferencesStore::getString(listKey);
    if (!text)
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not a text"));
    const QList<StoredEntry> entries = parseStoredList(*text);

    SecureStore &secrets = SecureStore::instance();
    QList<SipAccount> accounts;
    bool passwordsLeftInList = false;
    for (const StoredEntry &entry : entries) {
        const QString secretKey = passwordKeyFor(entry.account.id());
        passwordsLeftInList = passwordsLeftInList || entry.carriesPasswordKey;
        if (entry.inlinePassword) {
            co_await secrets.write(secretKey, *entry.inlinePassword);
            accounts.append(entry.account);
        } else {
            const std::optional<QString> stored = co_await secrets.read(secretKey);
            accounts.append(withPassword(entry.account, stored.value_or(QString())));
        }
    }
    // Passwords found in the list are in the key store now; the list goes back without them.
    if (passwordsLeftInList)
        writeList(accounts);
    co_return sortAccountsForDisplay(accounts);
}

QCoro::Task<> AccountRepository::saveAll(QList<SipAccount> accounts)
{
    const PreviousList previous = previousList();
    if (previous.unreadable)
        keepUnreadableListAside(previous.reason);

    SecureStore &secrets = SecureStore::instance();
    QSet<QString> ids;
    for (const SipAccount &account : accounts) {
        ids.insert(account.id());
        co_await secrets.write(passwordKeyFor(account.id()), account.password());
    }
    for (const QString &id : previous.ids) {
        if (!ids.contains(id))
            co_await secrets.remove(passwordKeyFor(id));
    }
    writeList(accounts);
    revision().bump();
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
    fields.allowBadCert =
            PreferencesStore::getBool(PreferenceKeys::legacySipAllowBadCertificate).value_or(true);
    const SipAccount account = SipAccount::create(std::move(fields));
    const QList<SipAccount> accounts = oneAccount(account);
    // The password reaches the key store here; only then does it leave the preferences.
    co_await saveAll(accounts);
    saveActiveId(account.id());
    PreferencesStore::remove(passwordKey);
    co_return accounts;
}

std::optional<QString> AccountRepository::loadActiveId()
{
    return PreferencesStore::getString(PreferenceKeys::sipActiveAccountId);
}

void AccountRepository::saveActiveId(const std::optional<QString> &id)
{
    PreferencesStore::setOrRemoveString(PreferenceKeys::sipActiveAccountId, id);
    revision().bump();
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
    const QString text =
            PreferencesStore::getString(PreferenceKeys::sipSyncLastSyncedAt).value_or(QString());
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

void AccountRepository::saveLastSyncedAt(const std::optional<QDateTime> &time)
{
    PreferencesStore::setOrRemoveString(
            PreferenceKeys::sipSyncLastSyncedAt,
            time ? std::optional<QString>(time->toUTC().toString(Qt::ISODateWithMs))
                 : std::nullopt);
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

QCoro::Task<int> AccountRepository::purgeSyncedData()
{
    int removed = 0;
    std::optional<QList<SipAccount>> all;
    try {
        all = co_await loadAll();
    } catch (const SipAccountFormatError &error) {
        log(QStringLiteral(
                    "AccountRepository.purgeSyncedData: アカウント一覧を読めないためそのまま残す"),
            error.message());
    }
    if (all) {
        QList<SipAccount> kept;
        std::copy_if(
                all->cbegin(), all->cend(), std::back_inserter(kept),
                [](const SipAccount &account) { return account.origin() == AccountOrigin::local; });
        co_await saveAll(kept);
        const std::optional<QString> active = loadActiveId();
        const bool activeKept = active
                && std::any_of(kept.cbegin(), kept.cend(), [&active](const SipAccount &account) {
                                    return account.id() == *active;
                                });
        if (active && !activeKept)
            saveActiveId(kept.isEmpty() ? std::nullopt : std::optional<QString>(kept.first().id()));
        removed = int(all->size() - kept.size());
    }
    clearAllSyncEtags();
    saveLastSyncedAt(std::nullopt);
    saveSyncEnabled(false);
    saveSyncedUserId(std::nullopt);
    co_return removed;
}
