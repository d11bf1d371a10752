#include "support/fake_hub.h"
#include "support/kamailio_server.h"
#include "support/memory_secure_store.h"
#include "support/page_fixture.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/settle.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"
#include "support/udp_relay.h"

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
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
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
class AccountRegistrationEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    // The chip's text, and whether the diagnosis button is offered.
    QString chipText() const
    {
        auto *label = phone()->findChild<QLabel *>("RegistrationStatus");
        return label ? label->text() : QString();
    }
    bool diagnosisOffered() const
    {
        auto *button = phone()->findChild<QToolButton *>("DiagnosisButton");
        return button && button->isVisible();
    }
    // Opens the diagnosis sheet and answers its title and its note on the tries.
    std::pair<QString, QString> openDiagnosis() const
    {
        auto *button = phone()->findChild<QToolButton *>("DiagnosisButton");
        if (!button)
            return {};
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTest::qWaitFor([&] {
            sheet = AppStartup::root()->findChild<QWidget *>("ConnectionDiagnosisSheet");
            return sheet && sheet->isVisible();
        });
        if (!sheet)
            return {};
        auto *title = sheet->findChild<QLabel *>("DiagnosisTitle");
        auto *note = sheet->findChild<QLabel *>("DiagnosisRetryNote");
        return {title ? title->text() : QString(), note ? note->text() : QString()};
    }
    void closeDiagnosis() const
    {
        if (auto *sheet = AppStartup::root()->findChild<QWidget *>("ConnectionDiagnosisSheet"))
            OverlayHost::closeModal(sheet);
        QTRY_VERIFY(!AppStartup::root()->findChild<QWidget *>("ConnectionDiagnosisSheet")
                    || !AppStartup::root()
                                ->findChild<QWidget *>("ConnectionDiagnosisSheet")
                                ->isVisible());
    }
    // The waits the phone scheduled, in milliseconds, as it logged them.
    static QList<int> scheduledWaits()
    {
        static const QRegularExpression line(QStringLiteral("再登録 #\\d+ in (\\d+) ms"));
        QList<int> waits;
        for (const QRegularExpressionMatch &match : line.globalMatch(logText()))
            waits.append(match.captured(1).toInt());
        return waits;
    }

    SipAccount account(const QString &user, const QString &password,
                       AccountOrigin origin = AccountOrigin::local, quint16 port = 0) const
    {
        const QString domain = KamailioServer::domain();
        SipAccount::Fields fields{.id = user + "-id",
                                  .label = user == "erin" ? "組織 " + user : "自席 " + user,
                                  .server = domain + ":"
                                          + QString::number(port ? port : _server->sipPort()),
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
        storeAccounts(accounts, accounts.first().id());
    }

    void start() { startApp(); }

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
        startRegistrar({{"carol", "carolpw", false, 2},
                        {"dave", "davepw"},
                        {"erin", "erinpw"},
                        {"frank", "frankpw"},
                        {"gina", "ginapw", false, 5},
                        {"hank", "hankpw", true},
                        {"ivan", "ivanpw", false, 1, 120},
                        {"judy", "judypw"}});
        startHub();
    }

    void cleanupTestCase() { stopRegistrar(); }

    void init()
    {
        prepareHome();
        // The schedule's time runs faster (5 s in 300 ms); its shape is the app's.
        RegistrationRetry::setTimeScaleForTest(0.06);
    }

    void cleanup()
    {
        resetApp();
        RegistrationRetry::setTimeScaleForTest(1);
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

    // The registrar answers 500 for about two minutes of the schedule (five REGISTERs): the
    // tries settle at one a minute, so the phone is registered within a minute of the last
    // error. (The schedule runs fifty times faster here: a minute is 1.2 s.)
    void triesSettleAtAMinuteAndFollowTheRegistrarBack()
    {
        RegistrationRetry::setTimeScaleForTest(0.02);
        store({account("gina", "ginapw")});
        start();
        QVERIFY(QTest::qWaitFor([&] { return _server->registersOf("gina").size() >= 5; },
                                registrationWaitMs));
        QElapsedTimer sinceLastError;
        sinceLastError.start();
        QVERIFY2(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs),
                 qPrintable(logText()));
        const qint64 took = sinceLastError.elapsed();
        qInfo().noquote() << "registered" << took << "ms after the last error; waits"
                          << scheduledWaits();
        // Within the minute (1.2 s), with room for a loaded machine; the earlier five-minute
        // step would have taken 6 s.
        QVERIFY2(took < 4000, qPrintable(QString::number(took)));
        const QList<int> waits = scheduledWaits();
        QCOMPARE(waits.mid(0, 3), QList<int>({100, 200, 600}));
        QVERIFY2(waits.size() >= 5, qPrintable(logText()));
        for (const int wait : waits)
            QVERIFY2(wait <= 1200, qPrintable(QString::number(wait)));
    }

    // A registrar that says when to come back (Retry-After: 120) is asked again then, not
    // after the schedule's first five seconds.
    void theRegistrarsRetryAfterIsFollowed()
    {
        RegistrationRetry::setTimeScaleForTest(0.02);
        store({account("ivan", "ivanpw")});
        start();
        QVERIFY(QTest::qWaitFor([&] { return _server->registersOf("ivan").size() >= 1; },
                                registrationWaitMs));
        QElapsedTimer sinceError;
        sinceError.start();
        QVERIFY(QTest::qWaitFor([&] { return _server->registersOf("ivan").size() >= 2; },
                                registrationWaitMs));
        const qint64 waited = sinceError.elapsed();
        QVERIFY2(logText().contains(
                         "registration failed — 再登録 #1 in 2400 ms (Retry-After 120 s)"),
                 qPrintable(logText()));
        QVERIFY2(waited >= 2000, qPrintable(QString::number(waited)));
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
    }

    // A 403 is not repeated: the phone shows the refusal and its diagnosis, says it will not
    // try again on its own, and asks once more only when the network comes back.
    void aForbiddenAccountIsNotTriedAgain()
    {
        RegistrationRetry::setTimeScaleForTest(0.02);
        // The SIP stack's own retry timer, real but short: it stays silent too.
        qputenv("TAMSEL_SIP_STACK_RETRY_MS", "300");
        const auto restoreTimer = qScopeGuard([] { qunsetenv("TAMSEL_SIP_STACK_RETRY_MS"); });
        store({account("hank", "hankpw")});
        start();
        QVERIFY(QTest::qWaitFor([&] { return phone()->regState() == RegistrationState::failed; },
                                registrationWaitMs));
        QCOMPARE(phone()->regFailCode(), 403);
        QVERIFY(logText().contains("registration refused (403)"));
        // The schedule would have tried three times by now, the stack's timer five.
        QTest::qWait(1500);
        QCOMPARE(_server->registersOf("hank").size(), 1);
        QCOMPARE(chipText(), QStringLiteral("登録失敗"));
        QVERIFY(diagnosisOffered());
        const auto [title, note] = openDiagnosis();
        QCOMPARE(title, QStringLiteral("アクセスを拒否されました (403)"));
        QVERIFY2(note.contains("自動で再接続しません"), qPrintable(note));
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_forbidden_diagnosis").isEmpty());
        closeDiagnosis();

        QVERIFY(_network);
        _network->report({"none"});
        _network->report({"wifi"});
        QVERIFY(QTest::qWaitFor([&] { return _server->registersOf("hank").size() == 2; },
                                registrationWaitMs));
        QTest::qWait(1500);
        QCOMPARE(_server->registersOf("hank").size(), 2);
        QCOMPARE(phone()->regFailCode(), 403);
    }

    // The registrar stops answering: while the phone tries again (each try waits for the
    // registrar), the chip still says 登録失敗 and the diagnosis of the failure stays one
    // click away; once the registrar answers, the phone registers and both go.
    void aFailureStaysShownWhileItIsTriedAgain()
    {
        UdpRelay relay(_server->sipPort());
        QVERIFY(relay.isListening());
        // An OPTIONS keep-alive of 2 s: the registrar is pinged that often, so its silence
        // shows within seconds.
        SipAccount::Fields judy =
                account("judy", "judypw", AccountOrigin::local, relay.port()).fields();
        judy.advanced.keepAliveMethod = KeepAliveMethod::options;
        judy.advanced.keepAliveInterval = 2;
        store({SipAccount(judy)});
        start();
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        relay.setMuted(true);
        QVERIFY(QTest::qWaitFor([&] { return phone()->regState() == RegistrationState::failed; },
                                registrationWaitMs));
        QCOMPARE(chipText(), QStringLiteral("登録失敗"));
        // The next try is under way, and waits for the registrar's answer.
        QVERIFY(QTest::qWaitFor(
                [&] { return phone()->regState() == RegistrationState::registering; },
                registrationWaitMs));
        QTest::qWait(500);
        QCOMPARE(toString(phone()->regState()), toString(RegistrationState::registering));
        QCOMPARE(chipText(), QStringLiteral("登録失敗"));
        QVERIFY(diagnosisOffered());
        const auto [title, note] = openDiagnosis();
        QCOMPARE(title, QStringLiteral("サーバに到達できませんでした（タイムアウト）"));
        QCOMPARE(note, QStringLiteral("自動で再接続を試しています。"));
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_retrying_diagnosis").isEmpty());
        closeDiagnosis();

        relay.setMuted(false);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        QCOMPARE(chipText(), QStringLiteral("登録済"));
        QVERIFY(!diagnosisOffered());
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
