#include "support/app_dialog_probe.h"
#include "support/fake_hub.h"
#include "support/memory_secure_store.h"
#include "support/scripted_sip_engine.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_quit.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/promised_logout.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "auth/tamsel_account_screen.h"
#include "sip/accounts/account_repository.h"
#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/secure_store.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// A logout confirmed on the account page during a call, in the application as a user starts it
// (the scripted engine in place of the real one): it is carried out once at the call's end, and
// when the application quits first, at the quit once the engine has ended the call; the next
// start finds nobody logged in and no synced secret left.
class PromisedLogoutTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _home;
    FakeHub _hub;
    MemorySecureStore *_secrets = nullptr;
    ScriptedSipEngine *_engine = nullptr;

    static SIPHomeScreen *phone()
    {
        MyApp *root = AppStartup::root();
        return root ? root->findChild<SIPHomeScreen *>() : nullptr;
    }

    static QString logText()
    {
        DebugLogger::instance().waitForPendingWrites();
        QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                   + "/logs/tamsel_sip.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // What an earlier run left: user 7 logged in, a local account (active) and one synced from
    // the hub, each with its password in the key store.
    void storeLogin()
    {
        QVERIFY(PreferencesStore::open().ok);
        const QJsonArray accounts{QJsonObject{{"id", "local-a"},
                                              {"label", "自分"},
                                              {"sipUri", "sip:100@pbx.example"},
                                              {"origin", "local"}},
                                  QJsonObject{{"id", "hub-b"},
                                              {"label", "会社"},
                                              {"sipUri", "sip:200@pbx.example"},
                                              {"origin", "hub"},
                                              {"syncId", "s-200"}}};
        PreferencesStore::setString("sip_accounts_v2",
                                    QString::fromUtf8(QJsonDocument(accounts).toJson()));
        PreferencesStore::setString("sip_active_account_id_v2", "local-a");
        PreferencesStore::setInt("auth_user_id", 7);
        PreferencesStore::setString("auth_user_name", "山田 太郎");
        PreferencesStore::setBool("hub_login_stored", true);
        _secrets->setValue("hub_auth_token", "tok-7");
        _secrets->setValue(AccountRepository::passwordKeyFor("local-a"), "pw-a");
        _secrets->setValue(AccountRepository::passwordKeyFor("hub-b"), "pw-b");
    }

    void start()
    {
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QTRY_VERIFY(AuthService::isAuthenticated());
        QTRY_VERIFY(phone());
        // The phone has started the engine for the stored account.
        QTRY_VERIFY(_engine->count("initialize") > 0);
    }

    // A call is up; the user confirms ログアウト on the account page, which says it waits.
    TamselAccountScreen *confirmLogoutDuringACall()
    {
        ActiveCallSignal::active().setValue(true);
        auto *page = new TamselAccountScreen();
        auto pushed = navigatorKey()->push(page);
        Q_UNUSED(pushed);
        QToolButton *logout = nullptr;
        [&] { QTRY_VERIFY((logout = page->findChild<QToolButton *>("logoutButton"))); }();
        if (!logout)
            return nullptr;
        logout->click();
        [&] { QTRY_VERIFY(openAppDialog(AppStartup::root())); }();
        if (!pressAppDialogButton(AppStartup::root(), "ログアウト"))
            return nullptr;
        [&] { QTRY_VERIFY(AuthService::logoutAfterCall().value()); }();
        return page;
    }

    // What the next start finds: nobody logged in, no token and no synced password, the local
    // account with its password.
    void verifyTheNextStartIsLoggedOut()
    {
        // This run's work is over first, as a quit waits for it: the logout holds the quit
        // until its purge has ended, and a next start made while it still runs would race it.
        QTRY_VERIFY2(QuitHolds::pending().isEmpty(), qPrintable(QuitHolds::pending().join(", ")));
        AppWindow::reset();
        AuthService::resetForTest();
        QVERIFY(PreferencesStore::open().ok);
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!_secrets->contains("hub_auth_token"));
        QVERIFY(!_secrets->contains(AccountRepository::passwordKeyFor("hub-b")));
        QCOMPARE(_secrets->values().value(AccountRepository::passwordKeyFor("local-a")),
                 QStringLiteral("pw-a"));
        const QJsonArray kept =
                QJsonDocument::fromJson(PreferencesStore::getString("sip_accounts_v2")->toUtf8())
                        .array();
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().toObject().value("id").toString(), QStringLiteral("local-a"));
        for (const char *key : {"auth_user_id", "auth_user_name", "hub_logout_after_call"})
            QVERIFY2(!PreferencesStore::contains(key), key);
        QCOMPARE(logText().count("purgeSyncedData: reason=logout"), 1);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_hub.start()); }

    void init()
    {
        auto secrets = std::make_unique<MemorySecureStore>();
        _secrets = secrets.get();
        SecureStore::setInstance(std::move(secrets));
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        HubHttp::setBaseUrl(_hub.baseUrl());
        AppVariant::setCurrent(AppVariant::sip);
        _engine = &ScriptedSipEngine::installFresh();
        storeLogin();
    }

    void cleanup()
    {
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        IncomingCallUiState::clear();
        ActiveCallSignal::active().setValue(false);
        PromisedLogout::resetForTest();
        AppWindow::reset();
        AuthService::resetForTest();
        DebugLogger::instance().waitForPendingWrites();
    }

    // The window closes while the call is up. The logout waits for the engine to stop (which
    // ends the call), is not started a second time by the call's end the engine reports
    // meanwhile, and is done before the quit ends.
    void aQuitDuringTheCallLogsOutOnceTheEngineHasStopped()
    {
        start();
        QVERIFY(confirmLogoutDuringACall());
        QVERIFY(AuthService::isAuthenticated());
        _engine->clearInvocations();
        _engine->hold("dispose");
        bool wound = false;
        runUnawaited([](bool *done) -> QCoro::Task<> {
            co_await AppQuit::windDown();
            *done = true;
        }(&wound));
        QTRY_VERIFY(_engine->count("dispose") > 0);
        // The engine ends the call as it stops; the phone reports its end.
        ActiveCallSignal::active().setValue(false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(_secrets->contains("hub_auth_token"));
        QVERIFY(AuthService::logoutAfterCall().value());

        _engine->release("dispose");
        QTRY_VERIFY(wound);
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!AuthService::logoutAfterCall().value());
        // The window's content went before the logout: no new phone screen started the engine.
        QVERIFY(!AppStartup::root());
        QCOMPARE(_engine->count("initialize"), 0);
        verifyTheNextStartIsLoggedOut();
    }

    // The run ends before it could keep the promise (a kill, or an engine that held the quit
    // past its bound): the next start keeps it.
    void aRunEndedBeforeTheCallsEndLeavesTheLogoutToTheNextStart()
    {
        start();
        QVERIFY(confirmLogoutDuringACall());
        QCOMPARE(PreferencesStore::getBool("hub_logout_after_call"), std::optional<bool>(true));
        verifyTheNextStartIsLoggedOut();
    }

    // The call's end logs out once, also when the page was closed meanwhile, and not while
    // another call still rings in; the page open at that moment shows the logged-out state and
    // the shell the logged-out phone.
    void theCallsEndLogsOutOnce()
    {
        start();
        QPointer<TamselAccountScreen> page = confirmLogoutDuringACall();
        QVERIFY(page);
        const QPointer<SIPHomeScreen> inCall = phone();
        // Another call rings in as the first ends: still a call up.
        IncomingCallUiState::show("\"佐藤\" <sip:300@pbx.example>", nullptr, nullptr);
        ActiveCallSignal::active().setValue(false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(AuthService::isAuthenticated());

        IncomingCallUiState::clear();
        QTRY_VERIFY(!AuthService::isAuthenticated());
        QTRY_VERIFY(!inCall);
        QTRY_VERIFY(phone());
        QVERIFY(page);
        QTRY_COMPARE(page->findChild<QLabel *>("accountName")->text(),
                     QStringLiteral("ログインしていません"));
        QVERIFY(!page->findChild<QWidget *>("logoutPendingLine")->isVisibleTo(page));

        // Later calls log nobody out again.
        ActiveCallSignal::active().setValue(true);
        ActiveCallSignal::active().setValue(false);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        verifyTheNextStartIsLoggedOut();
    }
};

TAMSEL_TEST(PromisedLogoutTest)

#include "promised_logout_test.moc"
