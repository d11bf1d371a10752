#pragma once

#include "support/log_capture.h"
#include "support/memory_secure_store.h"
#include "support/preferences_fixture.h"

#include "utils/secure_store.h"

#include <memory>

// Fresh preferences (optionally starting from given file content), an in-memory key store as
// SecureStore::instance(), and a log of its own.
struct KeyStoreFixture
{
    explicit KeyStoreFixture(const QByteArray &preferencesContent = QByteArray())
        : preferences(preferencesContent)
    {
        auto memory = std::make_unique<MemorySecureStore>();
        secrets = memory.get();
        SecureStore::setInstance(std::move(memory));
    }

    // The next start's key store: what this one holds lastingly, and nothing of this run (what
    // it held in memory, what it answered, its scripted failures).
    void restartKeyStore()
    {
        auto fresh = std::make_unique<MemorySecureStore>();
        const QHash<QString, QString> lasting = secrets->values();
        for (auto it = lasting.cbegin(); it != lasting.cend(); ++it)
            fresh->setValue(it.key(), it.value());
        secrets = fresh.get();
        SecureStore::setInstance(std::move(fresh));
    }

    PreferencesFixture preferences;
    LogCapture log;
    MemorySecureStore *secrets = nullptr;
};
