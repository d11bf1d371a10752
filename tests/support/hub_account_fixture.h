#pragma once

#include "support/fake_hub.h"
#include "support/key_store_fixture.h"
#include "support/reserved_tcp_port.h"
#include "support/task_runner.h"

#include "auth/auth_service.h"
#include "chat/services/unsettled_sends.h"
#include "utils/hub_http.h"

// The hub's answer to a code that logs user `id` in: token "tok-<id>", name "山田",
// mail "a@example.test".
inline QJsonObject loginBody(qint64 id)
{
    return QJsonObject{
            {"token", "tok-" + QString::number(id)},
            {"user", QJsonObject{{"id", id}, {"name", "山田"}, {"email", "a@example.test"}}}};
}

// Everything a hub-account test starts from: a local hub the app talks to, fresh preferences,
// an in-memory key store, a log of its own, nobody logged in and no unconfirmed chat sends. The
// realtime server is a local port where nothing listens, so that a conversation opened by a test
// never reaches outside the machine (a realtime test points it at its own server).
struct HubAccountFixture : KeyStoreFixture
{
    HubAccountFixture()
    {
        hub.start();
        HubHttp::setBaseUrl(hub.baseUrl());
        HubHttp::setRealtimeBaseUrl(QStringLiteral("ws://127.0.0.1:")
                                    + QString::number(realtimePort.port()));
        AuthService::resetForTest();
        UnsettledSends::instance().clear();
    }

    // The sends a test left unconfirmed are kept for the run; the next test starts without.
    ~HubAccountFixture()
    {
        AuthService::resetForTest();
        UnsettledSends::instance().clear();
    }

    // Logs user `id` in through the code check with "a@example.test" and "123456" (the hub
    // answers with loginBody(id)); true when the service took the login.
    [[nodiscard]] bool logIn(qint64 id)
    {
        hub.enqueue("POST", "/api/auth/verify-otp", FakeHub::Response::json(200, loginBody(id)));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    FakeHub hub;
    // Held, so that no other program's server can listen there meanwhile.
    ReservedTcpPort realtimePort;
};
