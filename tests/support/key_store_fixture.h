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

    PreferencesFixture preferences;
    LogCapture log;
    MemorySecureStore *secrets = nullptr;
};
