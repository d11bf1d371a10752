#pragma once

#include "support/fake_hub.h"
#include "support/log_capture.h"
#include "support/memory_secure_store.h"
#include "support/preferences_fixture.h"

#include "auth/auth_service.h"
#include "utils/hub_http.h"
#include "utils/secure_store.h"

#include <memory>

// Everything a hub-account test starts from: a local hub the app talks to, fresh preferences,
// an in-memory key store, a log of its own, and nobody logged in.
struct HubAccountFixture
{
    HubAccountFixture()
    {
        hub.start();
        HubHttp::setBaseUrl(hub.baseUrl());
        auto memory = std::make_unique<MemorySecureStore>();
        secrets = memory.get();
        SecureStore::setInstance(std::move(memory));
        AuthService::resetForTest();
    }

    ~HubAccountFixture() { AuthService::resetForTest(); }

    FakeHub hub;
    PreferencesFixture preferences;
    LogCapture log;
    MemorySecureStore *secrets = nullptr;
};
