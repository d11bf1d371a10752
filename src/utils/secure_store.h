#pragma once

#include "utils/revision_notifier.h"
#include "utils/secure_store_result.h"

#include <QString>

#include <qcorotask.h>

#include <memory>

// Text secrets by key: the hub token, SIP passwords, kiosk data. Nothing stored here ever goes
// to the preferences.
//
// Each operation answers a SecureStoreResult and never throws: the key store did it, refused
// it, or did not answer. A write or removal that the key store did not carry out is held by
// the desktop store in memory for this run (its reads answer it), so that the run can go on;
// its caller keeps it pending and tries again once the key store answers (answersAgain), or at
// the next start.
class SecureStore
{
public:
    virtual ~SecureStore();

    // What the key holds; a missing entry is done with no value.
    virtual QCoro::Task<SecureStoreResult> read(const QString &key) = 0;
    // Replaces what the key holds.
    virtual QCoro::Task<SecureStoreResult> write(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing is done.
    virtual QCoro::Task<SecureStoreResult> remove(const QString &key) = 0;
    // Whether what this run wrote or removed under the key lives in this run's memory only: the
    // key store has not carried it out (not yet: a late answer may still). False for a key this
    // run left alone. Default: nothing is held.
    virtual bool holdsForThisRunOnly(const QString &key) const;

    // The process-wide store: the one installed by setInstance, otherwise a KeychainSecureStore
    // created on first use. Replace it only while no operation of the old one is running.
    static SecureStore &instance();
    static void setInstance(std::unique_ptr<SecureStore> store);
    // Counts the stores installed: what a run knows of the key store (what it wrote, what it
    // noted) belongs to the store of its run, which a new store ends (a store made at the
    // address of an old one is still a new run).
    static quint64 run();

    // Rises when the key store may now answer what it did not before: a call it let pass its
    // bound was carried out after all, or the key store announced a change (a keyring unlocked).
    // Whoever holds something unknown or pending (a login, a password, a removal) asks again then.
    static RevisionNotifier &answersAgain();
};
