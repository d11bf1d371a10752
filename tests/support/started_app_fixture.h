#pragma once

#include "support/fake_hub.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/memory_secure_store.h"
#include "support/reserved_tcp_port.h"
#include "support/scripted_connectivity_source.h"
#include "support/started_app.h"
#include "support/task_runner.h"

#include "app/app_startup.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>

// The application as users start it over the accounts an earlier run stored, with the real
// engine against a local kamailio: what every end-to-end test class of the phone starts from.
// A test class derives from it beside QObject and calls, in initTestCase(), startRegistrar()
// (unless a test starts its own kamailio) and startHub(); in init(), prepareHome(); then per
// test storeAccounts() and startApp(); in cleanup(), resetApp().
//
// The hub is local, the realtime server a local port where nothing listens, each test has a
// data folder and an in-memory key store of its own, and the network is scripted
// (_network, the source the last start made).
class StartedAppFixture
{
protected:
    std::unique_ptr<KamailioServer> _server;
    FakeHub _hub;
    std::unique_ptr<QTemporaryDir> _home;
    MemorySecureStore *_secrets = nullptr;
    ScriptedConnectivitySource *_network = nullptr;

    // The class's kamailio with these users; the test fails when it does not come up.
    void startRegistrar(QList<KamailioServer::User> users)
    {
        _server = std::make_unique<KamailioServer>(std::move(users));
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
    }

    void stopRegistrar() { _server.reset(); }

    // What the app asks the hub stays on this machine, and a conversation's realtime
    // connection finds nobody listening.
    void startHub()
    {
        QVERIFY(_hub.start());
        HubHttp::setBaseUrl(_hub.baseUrl());
        HubHttp::setRealtimeBaseUrl(QStringLiteral("ws://127.0.0.1:")
                                    + QString::number(_realtimePort.port()));
    }

    // Before each test: an empty data folder, an empty in-memory key store, the SIP variant, a
    // scripted network. With quickPhoneTiming the phone registers without its start delay and
    // gives a registration 2 s (15 s over TCP and TLS) before it counts as slow.
    void prepareHome(bool quickPhoneTiming = true)
    {
        auto secrets = std::make_unique<MemorySecureStore>();
        _secrets = secrets.get();
        SecureStore::setInstance(std::move(secrets));
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        AppVariant::setCurrent(AppVariant::sip);
        SIPHomeScreen::useConnectivitySourceForTest([this] {
            auto source = std::make_unique<ScriptedConnectivitySource>();
            _network = source.get();
            return source;
        });
        if (quickPhoneTiming)
            SIPHomeScreen::setTimingForTest(std::chrono::milliseconds(0),
                                            std::chrono::milliseconds(2000),
                                            std::chrono::milliseconds(15000));
    }

    // The accounts (passwords into the key store) and the active one, stored before the start
    // as an earlier run of the app would have.
    void storeAccounts(const QList<SipAccount> &accounts, const std::optional<QString> &activeId)
    {
        QVERIFY(PreferencesStore::open().ok);
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(activeId));
        DebugLogger::instance().waitForPendingWrites();
    }

    // Logs a hub user in through the code check, as before a start (a TCP account registers
    // only then); true once the service took the login.
    [[nodiscard]] bool logInToTheHub()
    {
        const QJsonObject user{{"id", 71}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue(
                "POST", "/api/auth/verify-otp",
                FakeHub::Response::json(200, QJsonObject{{"token", "tok-71"}, {"user", user}}));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    // The app started over alice's account at the class's kamailio on `transport` (logged in
    // for TCP), once its phone has registered; the test fails otherwise.
    void startRegisteredAsAlice(const QString &transport)
    {
        const SipAccount alice = aliceAtKamailio(*_server, transport);
        storeAccounts({alice}, alice.id());
        if (transport == QStringLiteral("TCP"))
            QVERIFY(logInToTheHub());
        startApp();
        QVERIFY(QTest::qWaitFor([] { return StartedApp::registered(); }, 15000));
    }

    // Starts the app as its own start does (less the application name of a user's run) and
    // waits for the phone screen.
    void startApp()
    {
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QTRY_VERIFY(StartedApp::phone());
    }

    // After each test: the pages a test opened closed, the window, the session and the
    // phone's test settings back as before, the log written.
    void resetApp()
    {
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        SIPHomeScreen::useConnectivitySourceForTest(nullptr);
        SIPHomeScreen::resetTimingForTest();
        AppWindow::reset();
        AuthService::resetForTest();
        DebugLogger::instance().waitForPendingWrites();
        _network = nullptr;
    }

private:
    // Held, so that no other program's server can listen there meanwhile.
    ReservedTcpPort _realtimePort;
};
