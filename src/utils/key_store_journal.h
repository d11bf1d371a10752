#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// What the secure key store still owes the app: per key, a write or a removal that was asked of
// it and that it has not confirmed. Every owner of a key in the key store (the SIP passwords,
// the hub token, the kiosk data) keeps its intents here, in one journal:
//  - the intent is noted in the preferences before the key store is asked, so that a quit or a
//    kill at any moment leaves it;
//  - it is settled once the key store confirms the call;
//  - what is owed is carried out again whenever the key store answers again
//    (SecureStore::answersAgain: a call carried out after one failed, a change it announced, its
//    service back on the bus), and at the next start, each key by its owner.
//
// A write's value is never noted (the preferences hold no secret). While the run lasts, the
// desktop store holds what the key store did not take, and the write is carried out from there;
// a later run finds the write owed without its value, and the key's owner decides what that
// means (a password is asked for again, a login is told as not kept, the kiosk flag, whose one
// value is known, is written again).
//
// Stored as one JSON object, "key_store_owed_v1": key → "write", "either" or "remove". "either"
// is a write that may have been cut short where the old value and the new one are both right
// (a password changed for the same registration). The notes of earlier versions are read as
// part of the journal ("sip_key_store_pending_v1" and "sip_key_store_under_way_v1": password
// entries by account id; "hub_token_removal_pending" and "hub_token_write_pending": the hub
// token), and go with its next write.
class KeyStoreJournal
{
public:
    enum class Owed { write, either, remove };
    using Entries = QMap<QString, Owed>;
    // Per key, what is owed from now on; none: nothing (settled).
    using Changes = QMap<QString, std::optional<Owed>>;

    static Entries entries();
    static std::optional<Owed> owed(const QString &key);

    // Notes the changes in one preferences write; throws PreferencesError when they cannot be
    // written (then nothing of them is noted).
    static void note(const Changes &changes);
    static void note(const QString &key, std::optional<Owed> owed);
    // The same, as a failure that is only logged: what could not be noted stays as it was
    // (a settlement not noted is asked about again; an intent not noted holds for this run).
    // False when it was not noted.
    static bool tryNote(const QString &key, std::optional<Owed> owed, const QString &why);
    // The journal with the changes, as values of a larger preferences write (an empty journal
    // removes its key; the notes of earlier versions go).
    static void putInto(QJsonObject &values, QStringList &removedKeys, const Changes &changes);

    // Carries out what is owed under the key as far as this run can: a removal is asked again;
    // a write is asked again with the value this run holds (the key store did not take it),
    // and a write this run noted that the key store took since is settled. Answers whether
    // nothing is owed under the key any more. A write an earlier run noted is left to the key's
    // owner.
    static QCoro::Task<bool> carryOut(QString key);
    // Whether this run noted the key's intent (a new key store, the next start, is a new run).
    static bool notedThisRun(const QString &key);

    static QString ownedText(Owed owed);
};
