#pragma once

#include "support/fake_hub.h"
#include "support/key_store_fixture.h"

#include "auth/auth_service.h"
#include "utils/hub_http.h"

// Everything a hub-account test starts from: a local hub the app talks to, fresh preferences,
// an in-memory key store, a log of its own, and nobody logged in.
struct HubAccountFixture : KeyStoreFixture
{
    HubAccountFixture()
    {
        hub.start();
        HubHttp::setBaseUrl(hub.baseUrl());
        AuthService::resetForTest();
    }

    ~HubAccountFixture() { AuthService::resetForTest(); }

    FakeHub hub;
};
