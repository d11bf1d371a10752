#pragma once

#include "utils/internal_error.h"

#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// A key store that could not carry out an operation: it refused it (answered with an error).
// The desktop implementation throws it only from a read, as SecureStoreRefused or
// SecureStoreUnanswered below; other implementations, the test store among them, may throw it
// for any operation.
class SecureStoreError : public InternalError
{
public:
    using InternalError::InternalError;
};

// A read that the key store refused: whether a secret is stored under the key is not known.
class SecureStoreRefused : public SecureStoreError
{
public:
    using SecureStoreError::SecureStoreError;
};

// A read that no key store answered (none is there, or it did not answer in time): whether a
// secret is stored under the key is not known, which is not the same as none.
class SecureStoreUnanswered : public SecureStoreError
{
public:
    using SecureStoreError::SecureStoreError;
};

// Text secrets by key: the hub token, SIP passwords, kiosk data. Nothing stored here ever goes
// to the preferences.
//
// Each operation has three outcomes, and every caller sees which: the key store did it, it
// refused it, or it did not answer. A write or removal that the key store did not carry out is
// a failure to its caller (the desktop store still holds a written secret in memory for this
// run, so that this run can go on with it); a read that fails throws.
class SecureStore
{
public:
    // What became of a write or a removal. A caller that moves a secret out of another place
    // (the preferences of an earlier version) removes the old copy only after a lasting write.
    enum class Persistence {
        lasting,    // done in the key store: it survives a restart
        refused,    // the key store answered with an error: not done there
        unanswered, // no key store answered: not done there
    };

    virtual ~SecureStore();

    // The stored text, or nothing when the key holds none (a missing entry is not a failure);
    // throws SecureStoreRefused or SecureStoreUnanswered when that cannot be known.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Replaces what the key holds.
    virtual QCoro::Task<Persistence> write(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing is lasting.
    virtual QCoro::Task<Persistence> remove(const QString &key) = 0;

    // The process-wide store: the one installed by setInstance, otherwise a KeychainSecureStore
    // created on first use. Replace it only while no operation of the old one is running.
    static SecureStore &instance();
    static void setInstance(std::unique_ptr<SecureStore> store);
};
