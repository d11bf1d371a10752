#include "support/fake_hub.h"
#include "support/kamailio_server.h"
#include "support/memory_secure_store.h"
#include "support/page_fixture.h"
#include "support/scripted_connectivity_source.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/registration_retry.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/screens/sip_account_edit_screen.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/screens/sip_settings_account_card.h"
#include "sip/screens/sip_settings_screen.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "started_app.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Reaches the account switch that the phone screen hands to the settings page.
struct SIPHomeScreenProbe
{
    static QCoro::Task<> switchAccount(SIPHomeScreen *screen, std::optional<SipAccount> account)
    {
        return screen->_onActiveAccountChanged(std::move(account));
    }
};

namespace {

constexpr int registrationWaitMs = 15000;

const QString extensionPath = QStringLiteral("/api/me/sip-accounts/tamsel-extension");
const QString orgPath = QStringLiteral("/api/me/sip-accounts/org-distributed");

void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

using StartedApp::cards;
using StartedApp::logText;
using StartedApp::phone;
using StartedApp::registered;

// The active account's registration as the account changes under it, in the application as
// users start it, with the real engine against kamailio on 127.0.0.1: a registrar's error is
// tried again without the user, an edited password takes effect at once, and an account that a
// hub sync removes leaves the registrar.
class AccountRegistrationEndToEndTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KamailioServer> _server;
    std::unique_ptr<QTemporaryDir> _home;
    FakeHub _hub;

    SipAccount account(const QString &user, const QString &password,
                       AccountOrigin origin = AccountOrigin::local) const
    {
        const QString domain = KamailioServer::domain();
        SipAccount::Fields fields{.id = user + "-id",
                                  .label = user == "erin" ? "組織 " + user : "自席 " + user,
                                  .server = domain + ":" + QString::number(_server->sipPort()),
                                  .sipUri = "sip:" + user + "@" + domain,
                                  .sipDomain = domain,
                                  .password = password,
                                  .displayName = user,
                                  .transport = "UDP"};
        fields.origin = origin;
        if (origin == AccountOrigin::org)
            fields.syncId = user + "-sync";
        return SipAccount(fields);
    }

    // Stored before the start like an earlier run of the app would have, the first active.
    void store(const QList<SipAccount> &accounts)
    {
        QVERIFY(PreferencesStore::open().ok);
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(accounts.first().id()));
    }

    void start()
    {
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QTRY_VERIFY(phone());
    }

    // Opens the active card's edit page, replaces the password and saves.
    void changePassword(SipSettingsScreen *settings, const QString &password)
    {
        Navigator *navigator = navigatorKey();
        QVERIFY(cards(settings).size() == 1);
        click(cards(settings).first()->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(navigator->topPage()));
        QWidget *form = navigator->topPage();
        auto *field = form->findChild<QLineEdit *>("accountPassword");
        QVERIFY(field);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, password);
        click(form->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(form));
    }

private Q_SLOTS:
    void initTestCase()
    {
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"carol", "carolpw", false, 2},
                                            {"dave", "davepw"},
                                            {"erin", "erinpw"},
                                            {"frank", "frankpw"}});
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        QVERIFY(_hub.start());
        HubHttp::setBaseUrl(_hub.baseUrl());
    }

    void cleanupTestCase() { _server.reset(); }

    void init()
    {
        SecureStore::setInstance(std::make_unique<MemorySecureStore>());
        _home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", _home->path().toUtf8());
        AppVariant::setCurrent(AppVariant::sip);
        SIPHomeScreen::useConnectivitySourceForTest(
                [] { return std::make_unique<ScriptedConnectivitySource>(); });
        SIPHomeScreen::setTimingForTest(std::chrono::milliseconds(0),
                                        std::chrono::milliseconds(2000),
                                        std::chrono::milliseconds(15000));
        // The schedule's first steps, shortened; its shape is the app's.
        RegistrationRetry::setStepsForTest({std::chrono::milliseconds(300),
                                            std::chrono::milliseconds(600),
                                            std::chrono::milliseconds(1200)});
    }

    void cleanup()
    {
        if (Navigator *navigator = navigatorKey())
            navigator->popUntilFirst();
        RegistrationRetry::setStepsForTest({});
        SIPHomeScreen::useConnectivitySourceForTest(nullptr);
        SIPHomeScreen::resetTimingForTest();
        AppWindow::reset();
        AuthService::resetForTest();
        DebugLogger::instance().waitForPendingWrites();
    }

    // The registrar answers 500 twice, then accepts: the phone registers without anyone
    // touching it.
    void aRegistrarErrorIsTriedAgainUntilItRegisters()
    {
        store({account("carol", "carolpw")});
        start();
        QVERIFY2(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs),
                 qPrintable(logText()));
        const QString log = logText();
        QVERIFY2(log.contains("registration failed — 再登録 #1 in 300 ms"), qPrintable(log));
        QVERIFY(log.contains("registration failed — 再登録 #2 in 600 ms"));
        QVERIFY(log.contains("registration retry #2 — 自動再登録する"));
        QVERIFY(!log.contains("再登録 #3"));
        // Two REGISTERs refused with 500, then the challenge and the accepted one.
        QVERIFY2(_server->registersOf("carol").size() >= 4,
                 qPrintable(_server->registersOf("carol").join('\n')));
        QVERIFY(_server->log().contains("500"));
    }

    // Editing the active account's password registers it again at once, under the settings
    // page's switching overlay: a wrong one is refused, and it is not tried again on its own;
    // the right one registers.
    void anEditedPasswordOfTheActiveAccountRegistersAtOnce()
    {
        store({account("dave", "davepw")});
        start();
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        SIPHomeScreen *home = phone();
        auto *settings = new SipSettingsScreen([home](std::optional<SipAccount> account) {
            return SIPHomeScreenProbe::switchAccount(home, std::move(account));
        });
        auto pushed = navigatorKey()->push(settings);
        QTRY_VERIFY(settings->isVisible() && !settings->isLoading());

        const qsizetype before = _server->registersOf("dave").size();
        changePassword(settings, "wrong");
        QTRY_VERIFY(settings->isSwitching());
        QVERIFY(!PageFixture::screenshotOf(settings->window(), "sip_settings_edit_switching")
                         .isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));
        QVERIFY(phone()->regState() == RegistrationState::failed);
        QCOMPARE(phone()->regFailCode(), 401);
        QVERIFY(_server->registersOf("dave").size() > before);
        QVERIFY(logText().contains("registration refused (401)"));
        // A refused password waits for the user: no try after the schedule's first steps.
        const qsizetype refused = _server->registersOf("dave").size();
        QTest::qWait(1500);
        QCOMPARE(_server->registersOf("dave").size(), refused);
        QVERIFY(phone()->regState() == RegistrationState::failed);

        changePassword(settings, "davepw");
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));
        QCOMPARE(runTask(AccountRepository::loadAll()).first().password(), "davepw");
    }

    // The hub stops distributing the active organisation account: the sync removes it, the
    // registrar sees it leave, and the next stored account becomes active and registers.
    void anAccountASyncRemovesLeavesTheRegistrar()
    {
        store({account("erin", "erinpw", AccountOrigin::org), account("frank", "frankpw")});
        start();
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        QCOMPARE(phone()->registeredAccount().value_or(account("-", "-")).id(), "erin-id");
        QCOMPARE(_server->unregistrations("erin"), 0);

        AuthService::setToken("tok-9");
        _hub.enqueue("GET", extensionPath,
                     FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonArray()}}));
        _hub.enqueue("GET", orgPath,
                     FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonArray()}}));
        const SyncRunResult run = runTask(SipAccountSyncCoordinator::runOnce());
        QCOMPARE(run.status, SyncRunStatus::ok);
        QCOMPARE(runTask(AccountRepository::loadAll()).size(), 1);
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("frank-id"));

        QVERIFY2(QTest::qWaitFor([&] { return _server->unregistrations("erin") > 0; },
                                 registrationWaitMs),
                 qPrintable(_server->registersOf("erin").join('\n')));
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return registered() && phone()->registeredAccount()
                            && phone()->registeredAccount()->id() == "frank-id";
                },
                registrationWaitMs));
        QCOMPARE(phone()->activeAccountLabel(), "自席 frank");
        QVERIFY(logText().contains("active account \"組織 erin\" left the store — switch to "
                                   "\"自席 frank\""));
    }
};

TAMSEL_TEST(AccountRegistrationEndToEndTest)

#include "account_registration_end_to_end_test.moc"
