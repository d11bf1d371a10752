#pragma once

#include "utils/internal_error.h"

#include <QString>

#include <qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// A key store that could not carry out an operation. The desktop implementation throws only the
// SecureStoreUnanswered below (otherwise it falls back to memory); other implementations, the
// test store among them, may throw it for any operation.
class SecureStoreError : public InternalError
{
public:
    using InternalError::InternalError;
};

// A read that no key store answered (the desktop store after its key store stopped answering):
// whether a secret is stored under the key is not known, which is not the same as none.
class SecureStoreUnanswered : public SecureStoreError
{
public:
    using SecureStoreError::SecureStoreError;
};

// Text secrets by key: the hub token, SIP passwords, kiosk data. Nothing stored here ever goes
// to the preferences.
class SecureStore
{
public:
    // Where a write left the secret. A caller that moves a secret out of another place (the
    // preferences of an earlier version) removes the old copy only after a lasting write.
    enum class Persistence {
        lasting,     // in the key store: it survives a restart
        thisRunOnly, // held in memory because no key store took it: gone after a restart
    };

    virtual ~SecureStore();

    // The stored text, or nothing when the key holds none (a missing entry is not a failure);
    // throws SecureStoreUnanswered when that cannot be known.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Replaces what the key holds, and tells whether that survives a restart.
    virtual QCoro::Task<Persistence> write(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing succeeds.
    virtual QCoro::Task<> remove(const QString &key) = 0;

    // The process-wide store: the one installed by setInstance, otherwise a KeychainSecureStore
    // created on first use. Replace it only while no operation of the old one is running.
    static SecureStore &instance();
    static void setInstance(std::unique_ptr<SecureStore> store);
};
