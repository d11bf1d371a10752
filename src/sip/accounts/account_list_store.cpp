/*
 * Reads and writes the SIP account list, kept as JSON text under one preferences key, together
 * with the active account id and the password-journal values. readEntries parses that text into
 * StoredEntry records and throws SipAccountFormatError on any shape it cannot use. previous and
 * hasStoredAccounts build on readEntries, and previous falls back to scanning the raw text for ids
 * when parsing fails. Writes go through single PreferencesStore::setValues calls, so the list, the
 * active id and the removed keys change together. legacyAccount reads the legacy single-account
 * keys, and the tidy steps remove their password key.
 */
#include "sip/accounts/account_list_store.h"

#include "sip/sip_account_format_error.h"
#include "utils/atomic_file_write.h"
#include "utils/debug_logger.h"
#include "utils/ordered_json_object.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/unreadable_file.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(message, error);
}

// A bad list fails as a whole rather than skipping bad elements: a parse error, a document that is
// not an array, or any element that is not an object throws, so a caller never sees a partial
// list. For an element with "password": null, carriesPasswordKey is true while inlinePassword
// stays empty.
QList<AccountListStore::StoredEntry> parseStoredList(const QString &text)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not JSON: ")
                                    + parseError.errorString());
    if (!document.isArray())
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not a list"));
    QList<AccountListStore::StoredEntry> entries;
    const QJsonArray list = document.array();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject())
            throw SipAccountFormatError(
                    QStringLiteral("stored SIP account #%1 is not an object").arg(i));
        const QJsonObject json = list.at(i).toObject();
        AccountListStore::StoredEntry entry{SipAccount::fromJson(json), std::nullopt, false};
        const QJsonValue password = json.value(QStringLiteral("password"));
        entry.carriesPasswordKey = json.contains(QStringLiteral("password"));
        if (password.isString())
            entry.inlinePassword = password.toString();
        entries.append(std::move(entry));
    }
    return entries;
}

// The stored list's value as JSON text, whatever its type (the typed getters answer nothing
// for a value that is no text).
QString storedListText()
{
    const QJsonValue value = PreferencesStore::value(PreferenceKeys::sipAccounts);
    if (value.isString())
        return value.toString();
    // Any other value is serialized by wrapping it in a one-element array and cutting the brackets
    // off: a stored number 42 becomes "[42]" and then "42".
    const QJsonArray wrapped{value};
    const QByteArray json = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A JSON text value as written in JSON (quotes included), decoded; none when it is not one.
std::optional<QString> decodedJsonText(const QString &quoted)
{
    // The fragment is parsed as the only element of an array; if it is not one complete JSON
    // string, parsing fails or the element is not a string, and the answer is none.
    const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray("[") + quoted.toUtf8() + QByteArray("]"));
    const QJsonValue value = document.array().at(0);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// The account ids that a list which cannot be read still shows: every "id" member with a text
// value, also in a text that breaks off.
QStringList idsNamedIn(const QString &text)
{
    // Only a quoted value with its closing quote matches, escaped quotes included, so an id cut
    // off by the end of the text is not reported; "id" : "a\"b" yields a"b.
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
    // The value may be a complete string, a string cut off at the end of the text (with or without
    // a trailing backslash), or an unquoted token up to a comma, brace, bracket or space; so
    // {"password":"ab becomes {"password":null and "password": 7} becomes "password":null}.
    static const QRegularExpression passwordMember(
            QStringLiteral(R"re("password"\s*:\s*(?:"(?:[^"\\]|\\.)*(?:"|\\?$)|[^,}\]\s]+))re"));
    QString redacted = text;
    redacted.replace(passwordMember, QStringLiteral("\"password\":null"));
    return redacted;
}

void logTidyFailure(const PreferencesError &error)
{
    log(QStringLiteral(
                "AccountRepository.loadAll: 設定ファイルに書き込めないため、移したパスワードを"
                "一覧から外さない（次回読み込み時に再度）"),
        QString::fromUtf8(error.what()));
}

} // namespace

std::optional<QList<AccountListStore::StoredEntry>> AccountListStore::readEntries()
{
    const QString listKey = PreferenceKeys::sipAccounts;
    // A missing key answers none, which lets the load fall back to the legacy settings; a stored
    // empty list does not.
    if (!PreferencesStore::contains(listKey))
        return std::nullopt;
    const auto text = PreferencesStore::getString(listKey);
    if (!text)
        throw SipAccountFormatError(QStringLiteral("stored SIP accounts are not a text"));
    return parseStoredList(*text);
}

AccountListStore::Previous AccountListStore::previous()
{
    Previous previous;
    try {
        const std::optional<QList<StoredEntry>> entries = readEntries();
        if (!entries)
            return previous;
        for (const StoredEntry &entry : *entries) {
            previous.accounts.append(entry.account);
            previous.ids.append(entry.account.id());
            if (entry.inlinePassword)
                previous.inlinePasswords.insert(entry.account.id(), *entry.inlinePassword);
        }
    } catch (const SipAccountFormatError &error) {
        // readEntries throws before anything is appended, so accounts and inlinePasswords stay
        // empty here and only the ids recovered from the raw text describe the old list.
        previous.unreadable = true;
        previous.reason = error.message();
        previous.ids = idsNamedIn(storedListText());
    }
    return previous;
}

void AccountListStore::keepUnreadableListAside(const QString &reason)
{
    // The copy goes into the folder of the preferences file and is named after the list key with a
    // .json suffix; UnreadableFile::asidePath decides the final name.
    const QString folder = QFileInfo(PreferencesStore::filePath()).absolutePath();
    const QString path = UnreadableFile::asidePath(
            folder + QLatin1Char('/') + PreferenceKeys::sipAccounts, QStringLiteral(".json"));
    try {
        writeFileAtomically(path, withoutPasswordValues(storedListText()).toUtf8(), ownerOnlyFile);
    } catch (const FileWriteError &error) {
        const QString failure = QStringLiteral("cannot keep the unreadable SIP account list: ")
                + QString::fromUtf8(error.what());
        log(QStringLiteral("AccountRepository.saveAll: "
                           "読めないアカウント一覧を退避できないため保存しない"),
            failure);
        // Rethrown as a format error, so a save that calls this stops before it replaces the list
        // that could not be copied.
        throw SipAccountFormatError(failure);
    }
    log(QStringLiteral("AccountRepository.saveAll: 読めないアカウント一覧を退避した path=") + path,
        reason);
}

bool AccountListStore::hasStoredAccounts()
{
    try {
        if (const std::optional<QList<StoredEntry>> entries = readEntries())
            return !entries->isEmpty();
    } catch (...) {
        // Any read failure, of any exception type, is answered as stored, so an unreadable list is
        // never taken for no accounts.
        return true;
    }
    // Reached only when no list key exists; a stored list, even an empty one, answers above
    // without looking at the legacy keys.
    const auto legacyServer = PreferencesStore::getString(PreferenceKeys::legacySipServer);
    const auto legacyUri = PreferencesStore::getString(PreferenceKeys::legacySipUri);
    return legacyServer && !legacyServer->isEmpty() && legacyUri && !legacyUri->isEmpty();
}

QString AccountListStore::listText(const QList<SipAccount> &accounts,
                                   const QSet<QString> &passwordsKept)
{
    QList<OrderedJsonObject> list;
    for (const SipAccount &account : accounts) {
        OrderedJsonObject json = account.toJson();
        // Every other account's "password" member is dropped, so the text carries passwords only
        // for the ids listed.
        if (!passwordsKept.contains(account.id()))
            json.remove(QStringLiteral("password"));
        list.append(json);
    }
    return QString::fromUtf8(OrderedJsonObject::listToJson(list));
}

QString AccountListStore::entryListText(const QList<StoredEntry> &entries)
{
    QList<OrderedJsonObject> list;
    for (const StoredEntry &entry : entries) {
        OrderedJsonObject json = entry.account.toJson();
        // Unlike listText, the choice follows each entry itself: an entry stored with a text
        // password keeps the member, and one stored with null or no password loses it.
        if (!entry.inlinePassword)
            json.remove(QStringLiteral("password"));
        list.append(json);
    }
    return QString::fromUtf8(OrderedJsonObject::listToJson(list));
}

QList<SipAccount> AccountListStore::accountsOf(const QList<StoredEntry> &entries)
{
    QList<SipAccount> accounts;
    for (const StoredEntry &entry : entries)
        accounts.append(entry.account);
    return accounts;
}

QStringList AccountListStore::sharedIds(const QList<SipAccount> &accounts)
{
    QSet<QString> seen;
    QStringList shared;
    for (const SipAccount &account : accounts) {
        const QString &id = account.id();
        // An id is reported the second time it is seen and never again: ids a, b, a, a, b give [a,
        // b].
        if (seen.contains(id) && !shared.contains(id))
            shared.append(id);
        seen.insert(id);
    }
    return shared;
}

std::optional<QString> AccountListStore::loadActiveId()
{
    return PreferencesStore::getString(PreferenceKeys::sipActiveAccountId);
}

void AccountListStore::writeActiveId(const std::optional<QString> &id)
{
    PreferencesStore::setOrRemoveString(PreferenceKeys::sipActiveAccountId, id);
}

void AccountListStore::write(const QString &listText, const std::optional<QString> &activeId,
                             QStringList removedKeys, const PasswordLedger::Journal &journal)
{
    QJsonObject values;
    values.insert(PreferenceKeys::sipAccounts, listText);
    PasswordLedger::putInto(values, removedKeys, journal);
    if (activeId)
        values.insert(PreferenceKeys::sipActiveAccountId, *activeId);
    else
        removedKeys.append(PreferenceKeys::sipActiveAccountId);
    // One setValues call carries the list, the journal values and the active id (or its removal
    // when there is none), so a reader never sees one without the others.
    PreferencesStore::setValues(values, removedKeys);
}

void AccountListStore::dropMovedLegacyPassword()
{
    const QString passwordKey = PreferenceKeys::legacySipPassword;
    if (!PreferencesStore::contains(passwordKey))
        return;
    try {
        PreferencesStore::remove(passwordKey);
    } catch (const PreferencesError &error) {
        // A failed removal is logged and swallowed; the key stays for a later call.
        logTidyFailure(error);
        return;
    }
    log(QStringLiteral("AccountRepository: 移行済みの旧設定のパスワードを設定ファイルから削除"));
}

void AccountListStore::tidyAfterLoad(const std::optional<QString> &rewrittenList,
                                     bool dropLegacyPassword)
{
    // Without a rewritten list, only the legacy password may need to go, and that is done as its
    // own write.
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
        // On failure, neither the list nor the legacy password changes, since both were in the one
        // write.
        return;
    }
    if (!removed.isEmpty())
        log(QStringLiteral(
                "AccountRepository: 移行済みの旧設定のパスワードを設定ファイルから削除"));
}

std::optional<SipAccount> AccountListStore::legacyAccount()
{
    const QString server =
            PreferencesStore::getString(PreferenceKeys::legacySipServer).value_or(QString());
    const QString sipUri =
            PreferencesStore::getString(PreferenceKeys::legacySipUri).value_or(QString());
    const QString passwordKey = PreferenceKeys::legacySipPassword;
    // Both server and URI must be non-empty; if either is missing, any stored legacy password is
    // deleted at once instead of being migrated.
    if (server.isEmpty() || sipUri.isEmpty()) {
        // No account can be built from these; a password never stays in the preferences.
        if (PreferencesStore::contains(passwordKey)) {
            PreferencesStore::remove(passwordKey);
            log(QStringLiteral(
                    "AccountRepository: 旧設定のパスワードを削除（移行できるアカウントなし）"));
        }
        return std::nullopt;
    }
    SipAccount::Fields fields;
    fields.label = QStringLiteral("デフォルト");
    fields.server = server;
    fields.sipUri = sipUri;
    fields.password = PreferencesStore::getString(passwordKey).value_or(QString());
    fields.displayName =
            PreferencesStore::getString(PreferenceKeys::legacySipDisplayName).value_or(QString());
    // Missing legacy values fall back to defaults: transport UDP and accepting bad certificates,
    // while a missing password or display name becomes empty text.
    fields.transport = PreferencesStore::getString(PreferenceKeys::legacySipTransport)
                               .value_or(QStringLiteral("UDP"));
    fields.advanced.allowBadCert =
            PreferencesStore::getBool(PreferenceKeys::legacySipAllowBadCertificate).value_or(true);
    return SipAccount::create(std::move(fields));
}
