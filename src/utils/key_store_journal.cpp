/*
 * Keeps the key store's owed writes and removals as one JSON object in the preferences, read
 * together with the notes of earlier versions. entries() merges both; note() and putInto() build
 * the next journal from it plus a set of changes and write it in one preferences call that drops
 * the old notes. carryOut() asks SecureStore again for one key and settles the entry only if the
 * same intent is still recorded afterwards.
 */
#include "utils/key_store_journal.h"

#include "utils/debug_logger.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"

#include <QJsonValue>
#include <QSet>

namespace {

// The notes of earlier versions, read as part of the journal and removed with its next write.
const QStringList &legacyKeys()
{
    static const QStringList keys = {
            PreferenceKeys::sipPasswordEntriesInDoubt,
            PreferenceKeys::sipPasswordEntriesUnderWay,
            PreferenceKeys::hubTokenRemovalPending,
            PreferenceKeys::hubTokenWritePending,
    };
    return keys;
}

// The keys whose intent this run noted; a new key store is a new run.
QSet<QString> &notedInThisRun()
{
    // The static copy of the run number detects a new key store: the first call after
    // SecureStore::run() changes empties the set.
    static quint64 run = 0;
    static QSet<QString> noted;
    if (run != SecureStore::run()) {
        run = SecureStore::run();
        noted.clear();
    }
    return noted;
}

std::optional<KeyStoreJournal::Owed> owedOf(const QString &text)
{
    if (text == QLatin1String("write"))
        return KeyStoreJournal::Owed::write;
    if (text == QLatin1String("either"))
        return KeyStoreJournal::Owed::either;
    if (text == QLatin1String("remove"))
        return KeyStoreJournal::Owed::remove;
    return std::nullopt;
}

// What the notes of earlier versions owe.
KeyStoreJournal::Entries legacyEntries()
{
    KeyStoreJournal::Entries entries;
    const QStringList inDoubt =
            PreferencesStore::getStringList(PreferenceKeys::sipPasswordEntriesInDoubt)
                    .value_or(QStringList());
    const QStringList underWay =
            PreferencesStore::getStringList(PreferenceKeys::sipPasswordEntriesUnderWay)
                    .value_or(QStringList());
    // Each password id in doubt owes a write, or "either" when it is also under way; an id that is
    // only under way owes nothing.
    for (const QString &id : inDoubt) {
        entries.insert(PreferenceKeys::sipAccountPasswordPrefix + id,
                       underWay.contains(id) ? KeyStoreJournal::Owed::either
                                             : KeyStoreJournal::Owed::write);
    }
    if (PreferencesStore::getBool(PreferenceKeys::hubTokenWritePending).value_or(false))
        entries.insert(PreferenceKeys::hubAuthToken, KeyStoreJournal::Owed::write);
    // A removal noted after the write: the logout came after the login.
    if (PreferencesStore::getBool(PreferenceKeys::hubTokenRemovalPending).value_or(false))
        entries.insert(PreferenceKeys::hubAuthToken, KeyStoreJournal::Owed::remove);
    return entries;
}

KeyStoreJournal::Entries withChanges(KeyStoreJournal::Entries entries,
                                     const KeyStoreJournal::Changes &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // An absent intent settles the key and drops it; a present one replaces whatever the key
        // owed.
        if (*it)
            entries.insert(it.key(), **it);
        else
            entries.remove(it.key());
    }
    return entries;
}

} // namespace

QString KeyStoreJournal::ownedText(Owed owed)
{
    switch (owed) {
    case Owed::write:
        return QStringLiteral("write");
    case Owed::either:
        return QStringLiteral("either");
    case Owed::remove:
        return QStringLiteral("remove");
    }
    // Reached only for a value outside the three enumerators.
    return QString();
}

KeyStoreJournal::Entries KeyStoreJournal::entries()
{
    // Stored entries are inserted after the legacy ones, so the current journal wins for a key
    // both name.
    Entries entries = legacyEntries();
    const QJsonObject stored = PreferencesStore::value(PreferenceKeys::keyStoreOwed).toObject();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        // A value this version does not know is kept as a write in doubt: nothing is trusted.
        entries.insert(it.key(), owedOf(it.value().toString()).value_or(Owed::write));
    }
    return entries;
}

std::optional<KeyStoreJournal::Owed> KeyStoreJournal::owed(const QString &key)
{
    // Reads the whole journal from the preferences on each call.
    const Entries all = entries();
    const auto found = all.constFind(key);
    if (found == all.constEnd())
        return std::nullopt;
    return *found;
}

void KeyStoreJournal::putInto(QJsonObject &values, QStringList &removedKeys, const Changes &changes)
{
    // The next journal starts from every current entry, legacy ones included, so their intents
    // move into the JSON object while their old keys are removed below.
    const Entries next = withChanges(entries(), changes);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        // Only keys given an intent are marked as noted this run; settling a key leaves its mark.
        if (*it)
            notedInThisRun().insert(it.key());
    }
    for (const QString &key : legacyKeys()) {
        if (PreferencesStore::contains(key))
            removedKeys.append(key);
    }
    if (next.isEmpty()) {
        removedKeys.append(PreferenceKeys::keyStoreOwed);
        return;
    }
    QJsonObject journal;
    for (auto it = next.cbegin(); it != next.cend(); ++it)
        journal.insert(it.key(), ownedText(*it));
    values.insert(PreferenceKeys::keyStoreOwed, journal);
}

void KeyStoreJournal::note(const Changes &changes)
{
    QJsonObject values;
    QStringList removed;
    putInto(values, removed, changes);
    PreferencesStore::setValues(values, removed);
}

void KeyStoreJournal::note(const QString &key, std::optional<Owed> owed)
{
    Changes changes;
    changes.insert(key, owed);
    note(changes);
}

bool KeyStoreJournal::tryNote(const QString &key, std::optional<Owed> owed, const QString &why)
{
    try {
        note(key, owed);
    } catch (const PreferencesError &error) {
        DebugLogger::instance().log(
                QStringLiteral("KeyStoreJournal: 設定ファイルに書き込めないため、鍵ストアの確認待ち"
                               "を記録できない key=")
                        + key + QStringLiteral(" owed=")
                        + (owed ? ownedText(*owed) : QStringLiteral("none")) + QStringLiteral(" (")
                        + why + QStringLiteral(")"),
                QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

bool KeyStoreJournal::notedThisRun(const QString &key)
{
    return notedInThisRun().contains(key);
}

QCoro::Task<bool> KeyStoreJournal::carryOut(QString key)
{
    const std::optional<Owed> owing = owed(key);
    if (!owing)
        co_return true;
    SecureStore &secrets = SecureStore::instance();
    // Stays a failure unless a branch below gets the key store to carry out the call, e.g. when
    // the held read is not done.
    SecureStoreResult result = SecureStoreResult::refused(QString());
    if (*owing == Owed::remove) {
        result = co_await secrets.remove(key);
    } else if (secrets.holdsForThisRunOnly(key)) {
        // What this run wrote and the key store did not take: the store holds it for the run.
        const SecureStoreResult held = co_await secrets.read(key);
        // A held value is written again; a done read with no value stands for nothing held, so the
        // key is removed instead.
        if (held.isDone() && held.value())
            result = co_await secrets.write(key, *held.value());
        else if (held.isDone())
            result = co_await secrets.remove(key);
    } else if (notedThisRun(key)) {
        // This run's write, taken since (a late answer).
        result = SecureStoreResult::done();
    } else {
        co_return false; // an earlier run's: its owner decides
    }
    // Another intent may have replaced this one meanwhile: only the one carried out settles.
    if (!result.isDone() || owed(key) != owing)
        co_return false;
    // True only when the settlement itself was written; a preferences failure leaves the entry to
    // be carried out again.
    co_return tryNote(key, std::nullopt, QStringLiteral("carryOut"));
}
