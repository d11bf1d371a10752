#include "peer_scenarios.h"
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/fake_hub.h"
#include "support/kamailio_server.h"
#include "support/local_ports.h"
#include "support/memory_secure_store.h"
#include "support/rtp_listener.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/settle.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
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
#include "sip/accounts/sip_registration_status.h"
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
#include "widgets/elided_label.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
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
constexpr int sippWaitMs = 20000;

const QString extensionPath = QStringLiteral("/api/me/sip-accounts/tamsel-extension");
const QString orgPath = QStringLiteral("/api/me/sip-accounts/org-distributed");
const QString waitingNotice = QStringLiteral("通話終了後に新しい設定で接続します");

void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The payload type that the SDP of a SIP message gives telephone events; -1 without one.
int telephoneEventType(const QString &message)
{
    static const QRegularExpression rtpmap(QStringLiteral("a=rtpmap:(\\d+) telephone-event/"));
    const QRegularExpressionMatch match = rtpmap.match(message);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The SDP's audio line of a SIP message ("m=audio 7078 RTP/AVP 0 3 101").
QString audioLine(const QString &message)
{
    for (const QString &line : message.split('\n')) {
        if (line.trimmed().startsWith("m=audio"))
            return line.trimmed();
    }
    return QString();
}

} // namespace

using StartedApp::cards;
using StartedApp::clickCallButton;
using StartedApp::logText;
using StartedApp::phone;
using StartedApp::registered;

// The active line as the account and the session change under a call, in the application as
// users start it, with the real engine against kamailio and sipp on 127.0.0.1: nothing that
// changes the registration cuts the call (the far end keeps receiving audio and sees no BYE),
// and the change is applied once the call has ended.
class ActiveLineEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    SipAccount account(const QString &user, AccountOrigin origin = AccountOrigin::local,
                       bool extension = false) const
    {
        const QString domain = KamailioServer::domain();
        SipAccount::Fields fields{.id = user + "-id",
                                  .label = origin == AccountOrigin::org ? "代表 " + user
                                                                        : "自席 " + user,
                                  .server = domain + ":" + QString::number(_server->sipPort()),
                                  .sipUri = "sip:" + user + "@" + domain,
                                  .sipDomain = domain,
                                  .password = user + "pw",
                                  .displayName = user,
                                  .transport = "UDP"};
        fields.origin = origin;
        fields.isPbxExtension = extension;
        if (origin == AccountOrigin::org)
            fields.syncId = user + "-sync";
        return SipAccount(fields);
    }

    // The hub's record of the organisation account `user`, with technical settings of its own.
    QJsonObject orgRecord(const QString &user) const
    {
        return QJsonObject{
                {"sync_id", user + "-sync"},
                {"label", "代表 " + user},
                {"display_name", user},
                {"server", KamailioServer::domain()},
                {"port", _server->sipPort()},
                {"sip_domain", KamailioServer::domain()},
                {"transport", "udp"},
                {"keep_alive_method", "options"},
                {"keep_alive_interval", 45},
                {"dtmf_mode", "rfc2833"},
                {"codecs", QJsonArray{"PCMU/8000", "GSM/8000"}},
                {"origin", "org"},
                {"updated_at", "2026-12-01T09:00:00Z"},
                {"credentials", QJsonObject{{"username", user}, {"password", user + "pw"}}}};
    }

    void store(const QList<SipAccount> &accounts, const std::optional<QString> &activeId)
    {
        storeAccounts(accounts, activeId);
    }

    void start() { startApp(); }

    // Logs user `id` in through the code check, as in an earlier run.
    [[nodiscard]] bool logIn(qint64 id)
    {
        const QJsonObject user{{"id", id}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue(
                "POST", "/api/auth/verify-otp",
                FakeHub::Response::json(
                        200, QJsonObject{{"token", "tok-" + QString::number(id)}, {"user", user}}));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    bool registeredAs(const QString &id) const
    {
        return registered() && phone()->registeredAccount()
                && phone()->registeredAccount()->id() == id;
    }

    SipSettingsScreen *openSettings() const
    {
        SIPHomeScreen *home = phone();
        auto *settings = new SipSettingsScreen([home](std::optional<SipAccount> chosen) {
            return SIPHomeScreenProbe::switchAccount(home, std::move(chosen));
        });
        navigatorKey()->push(settings);
        return settings;
    }

    // A call to the sipp far end, typed and placed with Enter; true once it is up.
    bool dial(SippPeer &far) const
    {
        QWidget *keyboard = phone()->findChild<QWidget *>("DialerKeyboardFocus");
        while (!phone()->dialNumber().isEmpty())
            QTest::keyClick(keyboard, Qt::Key_Backspace);
        QTest::keyClicks(keyboard, KamailioServer::numberForPort(far.sipPort()));
        QTest::keyClick(keyboard, Qt::Key_Return);
        return QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                               sippWaitMs);
    }

    // Starts the far end with its audio watched and calls it: empty once the call is up, else
    // why not.
    QString callFarEnd(SippPeer &far, RtpListener &media) const
    {
        if (!media.adopt(far.takeRtpSocket()))
            return media.problem();
        if (!far.startServer())
            return far.problem();
        if (!dial(far))
            return far.report();
        return QString();
    }

    // For a second and a half the call stays up: no BYE at the far end, the phone still talks,
    // and its audio keeps arriving without a gap of half a second.
    void callStaysUp(SippPeer &far, RtpListener &media) const
    {
        const qint64 from = RtpListener::nowUs();
        QTest::qWait(1500);
        QVERIFY2(far.received("BYE ").isEmpty(), qPrintable(far.report()));
        QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        QVERIFY(!media.packets(0, from).isEmpty());
        QVERIFY(media.longestSilenceUs(0, from, RtpListener::nowUs()) < 500000);
    }

    void hangUp(SippPeer &far) const
    {
        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QCOMPARE(far.exitCode(), 0);
        // One BYE: the one the hang-up sent.
        QCOMPARE(far.received("BYE ").size(), 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        startRegistrar({{"alice", "alicepw"}, {"erin", "erinpw"}, {"frank", "frankpw"}});
        startHub();
    }

    void cleanupTestCase() { stopRegistrar(); }
    void init() { prepareHome(); }
    void cleanup() { resetApp(); }

    // The display name of the active account is changed on its form during a call: the call
    // goes on, the user is told, and the new name registers once the call has ended.
    void anEditDuringACallRegistersAfterIt()
    {
        store({account("alice")}, "alice-id");
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));

        SippPeer far(scenario("answer.xml"));
        RtpListener media;
        const QString problem = callFarEnd(far, media);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const qsizetype registers = _server->registersOf("alice").size();
        const qsizetype bindings = _server->bindingsSavedOf("alice").size();

        SipSettingsScreen *settings = openSettings();
        QTRY_VERIFY(settings->isVisible() && !settings->isLoading());
        click(cards(settings).first()->findChild<QToolButton *>("accountEdit"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(navigatorKey()->topPage()));
        QWidget *form = navigatorKey()->topPage();
        auto *name = form->findChild<QLineEdit *>("accountDisplayName");
        QVERIFY(name);
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "Alice Desk");
        click(form->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(form));
        // The page tells of the save, the phone of what waits for the call, in one banner.
        const QSet<QString> told{QStringLiteral("保存しました"), waitingNotice};
        const auto toldNow = [] {
            const QStringList lines = shownAppMessage().split('\n');
            return QSet<QString>(lines.cbegin(), lines.cend());
        };
        QTRY_COMPARE(toldNow(), told);
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));

        callStaysUp(far, media);
        QCOMPARE(_server->registersOf("alice").size(), registers);

        navigatorKey()->popUntilFirst();
        hangUp(far);
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return logText().contains("register: username=alice domain=127.0.0.1 "
                                                       "displayName=Alice Desk keepAlive=");
                         },
                         registrationWaitMs),
                 qPrintable(QStringList(logText().split('\n').filter("register: ")).join('\n')));
        QVERIFY2(
                QTest::qWaitFor([&] { return _server->bindingsSavedOf("alice").size() > bindings; },
                                registrationWaitMs),
                qPrintable(_server->registersOf("alice").join('\n')));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        QCOMPARE(phone()->registeredAccount()->displayName(), "Alice Desk");
    }

    // A switch to another account during a call: the status row keeps naming the line the call
    // runs on and says which one follows, the registrar keeps only that line; after the hang-up
    // the new line registers and the row names it.
    void aSwitchDuringACallIsShownAsWaiting()
    {
        store({account("alice"), account("frank")}, "alice-id");
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        SippPeer far(scenario("answer.xml"));
        RtpListener media;
        const QString problem = callFarEnd(far, media);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        SipSettingsScreen *settings = openSettings();
        QTRY_VERIFY(settings->isVisible() && !settings->isLoading());
        click(cards(settings).at(1));
        QVERIFY(QTest::qWaitFor([&] { return !settings->isSwitching(); }, registrationWaitMs));
        navigatorKey()->popUntilFirst();

        const auto row = [&](const QString &name) {
            auto *label = phone()->findChild<QWidget *>(name);
            if (auto *elided = qobject_cast<ElidedLabel *>(label))
                return elided->fullText();
            auto *plain = qobject_cast<QLabel *>(label);
            return plain && plain->isVisible() ? plain->text() : QString();
        };
        QTRY_COMPARE(row("LineNote"), QStringLiteral("通話終了後に 自席 frank に切り替えます"));
        QCOMPARE(row("ActiveAccountLabel"), QStringLiteral("自席 alice"));
        QCOMPARE(SipRegistrationStatus::active()->username, "alice");
        QVERIFY(_server->registersOf("frank").isEmpty());
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_switch_waits_for_call").isEmpty());

        callStaysUp(far, media);
        hangUp(far);
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("frank-id"); }, registrationWaitMs));
        QTRY_COMPARE(row("ActiveAccountLabel"), QStringLiteral("自席 frank"));
        QCOMPARE(row("LineNote"), QString());
        // What the engine reports late of the line it let go does not read as the new line's.
        QTest::qWait(1000);
        QCOMPARE(row("RegistrationStatus"), QStringLiteral("登録済"));
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_switch_after_call").isEmpty());
    }

    // A sync during a call removes the active organisation account, or brings new technical
    // settings for it from the hub: the call goes on, and afterwards the next stored account
    // registers, or the account registers again with the hub's keep-alive, and the next call
    // offers the hub's codecs and sends DTMF as RFC 2833 events.
    void aSyncDuringACallIsAppliedAfterIt_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("the hub stops distributing it") << true;
        QTest::newRow("the hub changes its settings") << false;
    }

    void aSyncDuringACallIsAppliedAfterIt()
    {
        QFETCH(bool, removed);
        store({account("erin", AccountOrigin::org), account("frank")}, "erin-id");
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("erin-id"); }, registrationWaitMs));
        AuthService::setToken("tok-9");

        {
            SippPeer far(scenario("answer.xml"));
            RtpListener media;
            const QString problem = callFarEnd(far, media);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            const qsizetype registers = _server->registersOf("erin").size();
            const int unregistrations = _server->unregistrations("erin");

            const QJsonArray records = removed ? QJsonArray() : QJsonArray{orgRecord("erin")};
            _hub.enqueue("GET", extensionPath,
                         FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonArray()}}));
            _hub.enqueue("GET", orgPath,
                         FakeHub::Response::json(200, QJsonObject{{"sip_accounts", records}}));
            const SyncRunResult run = runTask(SipAccountSyncCoordinator::runOnce());
            // The run's status is the personal stage's; the organisation stage changed the store.
            QVERIFY(run.status == SyncRunStatus::ok || run.status == SyncRunStatus::notModified);
            // A revoked line is named with the one that follows it.
            QTRY_COMPARE(shownAppMessage(),
                         removed ? QStringLiteral("代表 erin は削除されました。通話終了後に 自席 "
                                                  "frank で接続します")
                                 : waitingNotice);
            if (removed)
                QVERIFY(!saveScreenshot(AppStartup::root(), "phone_change_waits_for_call")
                                 .isEmpty());

            callStaysUp(far, media);
            QCOMPARE(_server->registersOf("erin").size(), registers);
            QCOMPARE(_server->unregistrations("erin"), unregistrations);
            hangUp(far);
        }

        if (removed) {
            QVERIFY(QTest::qWaitFor([&] { return _server->unregistrations("erin") > 0; },
                                    registrationWaitMs));
            QVERIFY(QTest::qWaitFor([&] { return registeredAs("frank-id"); }, registrationWaitMs));
            QCOMPARE(SipRegistrationStatus::active()->label, "自席 frank");
            return;
        }
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return logText().contains("register: username=erin domain=127.0.0.1 "
                                              "displayName=erin keepAlive=options/45");
                },
                registrationWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("erin-id"); }, registrationWaitMs));
        QCOMPARE(phone()->registeredAccount()->advanced().codecs,
                 QStringList({"PCMU/8000", "GSM/8000"}));

        SippPeer far(scenario("answer.xml"));
        RtpListener media;
        const QString problem = callFarEnd(far, media);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString offer = audioLine(far.received("INVITE ").value(0));
        QVERIFY2(offer.contains(" 0 3 ") || offer.endsWith(" 0 3"), qPrintable(offer));
        QVERIFY2(!offer.contains(" 8 ") && !offer.contains(" 9 "), qPrintable(offer));
        const qint64 pressed = RtpListener::nowUs();
        QTest::keyClicks(phone()->findChild<QWidget *>("DialerKeyboardFocus"), "5");
        const auto seenTypes = [&] {
            QStringList seen;
            for (const RtpListener::Packet &packet : media.packets()) {
                const QString type = QString::number(packet.payloadType);
                if (packet.receivedUs >= pressed && !seen.contains(type))
                    seen.append(type);
            }
            return seen.join(',');
        };
        // RFC 2833 events, under the payload type the far end's answer gave them.
        const int events = telephoneEventType(far.sent("SIP/2.0 200 ").value(0));
        QVERIFY(events > 0);
        QVERIFY2(QTest::qWaitFor([&] { return !media.packets(events, pressed).isEmpty(); }, 5000),
                 qPrintable(seenTypes() + " / " + offer + "\n" + logText().right(2000)));
        hangUp(far);
        QVERIFY(far.received("INFO ").isEmpty());
    }

    // Logged in, with only the organisation's extension stored, the first account added on the
    // form registers at once; a switch to the extension then shows it registered on the
    // account screen.
    void theFirstAccountAddedAfterLoginRegisters()
    {
        store({account("erin", AccountOrigin::org, true)}, std::nullopt);
        QVERIFY(logIn(5));
        start();
        QVERIFY(QTest::qWaitFor([&] { return logText().contains("_autoConnect: no active "); },
                                registrationWaitMs));

        SipSettingsScreen *settings = openSettings();
        QTRY_VERIFY(settings->isVisible() && !settings->isLoading());
        click(settings->findChild<QPushButton *>("sipSettingsEmptyAdd"));
        QTRY_VERIFY(qobject_cast<SipAccountEditScreen *>(navigatorKey()->topPage()));
        QWidget *form = navigatorKey()->topPage();
        const auto type = [form](const QString &field, const QString &text) {
            auto *edit = form->findChild<QLineEdit *>(field);
            QVERIFY(edit);
            edit->setFocus();
            QTest::keyClicks(edit, text);
        };
        type("accountLabel", "Desk");
        type("accountServerHost", KamailioServer::domain());
        type("accountPort", QString::number(_server->sipPort()));
        type("accountUser", "alice");
        type("accountPassword", "alicepw");
        click(form->findChild<QPushButton *>("accountSave"));
        QVERIFY(Settle::untilDeleted(form));
        QVERIFY2(QTest::qWaitFor([&] { return !_server->bindingsSavedOf("alice").isEmpty(); },
                                 registrationWaitMs),
                 qPrintable(logText().right(3000)));
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        QCOMPARE(SipRegistrationStatus::active()->username, "alice");
        navigatorKey()->popUntilFirst();

        // The extension made active the way the settings page does it.
        runTask(AccountRepository::saveActiveId(QStringLiteral("erin-id")));
        runTask(SIPHomeScreenProbe::switchAccount(phone(),
                                                  account("erin", AccountOrigin::org, true)));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("erin-id"); }, registrationWaitMs));
        auto *page = new TamselAccountScreen();
        navigatorKey()->push(page);
        QTRY_VERIFY(page->findChild<QLabel *>("pbxBadge"));
        auto *badge = page->findChild<QLabel *>("pbxBadge");
        QTRY_COMPARE(badge->toolTip(), QStringLiteral("登録済み"));
    }

    // Logged out, the active account is deleted on the settings page while the account the
    // store makes active in its place is a TCP one: the first UDP account takes over and really
    // registers at the registrar, and the page the user is on says so.
    void aDeletedLineIsFollowedByOneThatRegisters()
    {
        SipAccount::Fields tcp = account("erin").fields();
        tcp.label = "本社";
        tcp.transport = "TCP";
        SipAccount::Fields udp = account("frank").fields();
        udp.label = "無応答";
        store({SipAccount(tcp), SipAccount(udp), account("alice")}, "alice-id");
        const qsizetype frankBefore = _server->bindingsSavedOf("frank").size();
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));

        SipSettingsScreen *settings = openSettings();
        QTRY_VERIFY(settings->isVisible() && !settings->isLoading());
        SipSettingsAccountCard *held = nullptr;
        for (SipSettingsAccountCard *card : cards(settings)) {
            if (card->account().id() == "alice-id")
                held = card;
        }
        QVERIFY(held);
        const int y = held->height() / 2;
        QTest::mousePress(held, Qt::LeftButton, {}, QPoint(held->width() - 10, y));
        QTest::mouseMove(held, QPoint(held->width() / 2, y));
        QTest::mouseMove(held, QPoint(10, y));
        QTest::mouseRelease(held, Qt::LeftButton, {}, QPoint(10, y));
        QTRY_VERIFY(openAppDialog(AppStartup::root()));
        QVERIFY(pressAppDialogButton(AppStartup::root(), "削除"));

        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("自席 alice は削除されました。無応答 で接続します"));
        QVERIFY(settings->isVisible());
        QVERIFY2(QTest::qWaitFor(
                         [&] { return _server->bindingsSavedOf("frank").size() > frankBefore; },
                         registrationWaitMs),
                 qPrintable(logText().right(3000)));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("frank-id"); }, registrationWaitMs));
        QCOMPARE(AccountRepository::loadActiveId(), std::optional<QString>("frank-id"));
        QTRY_VERIFY(appMessageShownWhole());
        QVERIFY(!saveScreenshot(AppStartup::root(), "sip_settings_deletion_notice").isEmpty());
    }

    // In the chat flavour the organisation's extension registers beside the active line; a
    // sync that changes one of its technical settings registers it again with it: the registrar
    // sees the old binding go and holds a new one.
    void aSyncedChangeOfTheExtensionReachesTheRegistrar()
    {
        AppVariant::setCurrent(AppVariant::chat);
        store({account("alice"), account("erin", AccountOrigin::org, true)}, "alice-id");
        QVERIFY(logIn(8));
        const qsizetype before = _server->bindingsSavedOf("erin").size();
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        QVERIFY2(QTest::qWaitFor([&] { return _server->bindingsSavedOf("erin").size() > before; },
                                 registrationWaitMs),
                 qPrintable(logText().right(3000)));
        const qsizetype bindings = _server->bindingsSavedOf("erin").size();
        const int unregistrations = _server->unregistrations("erin");

        QJsonObject record = orgRecord("erin");
        record.insert("is_pbx_extension", true);
        _hub.enqueue(
                "GET", extensionPath,
                FakeHub::Response::json(200, QJsonObject{{"sip_accounts", QJsonArray{record}}}));
        const SyncRunResult run = runTask(SipAccountSyncCoordinator::runOnce());
        QCOMPARE(run.orgChanges.changed.size(), 1);
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return logText().contains("registerAccount: accountId=erin-id "
                                                       "username=erin")
                                     && logText().contains("keepAlive=options/45");
                         },
                         registrationWaitMs),
                 qPrintable(logText().right(3000)));
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return _server->unregistrations("erin") > unregistrations
                                     && _server->bindingsSavedOf("erin").size() > bindings;
                         },
                         registrationWaitMs),
                 qPrintable(_server->registersOf("erin").join('\n')));
        // The active line stays as it was.
        QCOMPARE(phone()->registeredAccount()->id(), QStringLiteral("alice-id"));
    }

    // A logout asked for during a call says so, leaves the call up and logs out once it ends.
    void aLogoutDuringACallWaitsForItsEnd()
    {
        store({account("alice")}, "alice-id");
        QVERIFY(logIn(6));
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        SippPeer far(scenario("answer.xml"));
        RtpListener media;
        const QString problem = callFarEnd(far, media);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QPointer<SIPHomeScreen> inCall = phone();

        auto *page = new TamselAccountScreen();
        navigatorKey()->push(page);
        QToolButton *logout = nullptr;
        QTRY_VERIFY((logout = page->findChild<QToolButton *>("logoutButton")));
        QTRY_VERIFY(logout->isVisible());
        logout->click();
        MyApp *window = AppStartup::root();
        QTRY_VERIFY(openAppDialog(window));
        const QString question = appDialogText(openAppDialog(window));
        QVERIFY2(question.contains("通話中です。通話は切れず、終了後にログアウトします。"),
                 qPrintable(question));
        QVERIFY(pressAppDialogButton(window, "ログアウト"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("通話終了後にログアウトします"));

        // An edit waits for the call's end too.
        runTask(AccountRepository::saveAll(
                {account("alice").copyWith({.displayName = "Alice 2"})}));
        QTRY_COMPARE(phone()->findChild<QLabel *>("LineNote")->text(),
                     QStringLiteral("通話終了後に新しい設定で接続します"));
        callStaysUp(far, media);
        QVERIFY(AuthService::isAuthenticated());
        QCOMPARE(phone(), inCall.data());

        navigatorKey()->popUntilFirst();
        const qsizetype registers = _server->registersOf("alice").size();
        const int unregistrations = _server->unregistrations("alice");
        hangUp(far);
        QVERIFY(QTest::qWaitFor([] { return !AuthService::isAuthenticated(); }, sippWaitMs));
        // The logged-out phone registers the account again, with the edit: UDP needs no login.
        QVERIFY(QTest::qWaitFor([&] { return !inCall && phone(); }));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        QCOMPARE(phone()->registeredAccount()->displayName(), "Alice 2");
        // Both waiting changes in one go: the line let go once and registered once (a
        // registration answers the registrar's challenge from the same port).
        QTest::qWait(1000);
        const QStringList since = _server->registersOf("alice").mid(registers);
        QSet<QString> registeringPorts;
        static const QRegularExpression from(QStringLiteral("from 127\\.0\\.0\\.1:(\\d+) "));
        for (const QString &line : since) {
            if (!line.contains("expires [0]"))
                registeringPorts.insert(from.match(line).captured(1));
        }
        QVERIFY2(_server->unregistrations("alice") - unregistrations <= 1,
                 qPrintable(since.join('\n')));
        QVERIFY2(registeringPorts.size() == 1, qPrintable(since.join('\n')));
    }

    // The app quits while a logout waits for the call's end: the engine ends the call (the far
    // end sees the BYE) before the logout, which is done by the end of the quit; the next start
    // finds nobody logged in and no synced account or password, the local account kept.
    void aQuitDuringAWaitingLogoutHangsUpThenLogsOut()
    {
        const SipAccount synced = account("frank", AccountOrigin::org);
        store({account("alice"), synced}, "alice-id");
        QVERIFY(logIn(6));
        start();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("alice-id"); }, registrationWaitMs));
        QVERIFY(_secrets->contains(AccountRepository::passwordKeyFor(synced.id())));
        SippPeer far(scenario("answer.xml"));
        RtpListener media;
        const QString problem = callFarEnd(far, media);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        auto *page = new TamselAccountScreen();
        navigatorKey()->push(page);
        QToolButton *logout = nullptr;
        QTRY_VERIFY((logout = page->findChild<QToolButton *>("logoutButton")));
        QTRY_VERIFY(logout->isVisible());
        logout->click();
        QTRY_VERIFY(openAppDialog(AppStartup::root()));
        QVERIFY(pressAppDialogButton(AppStartup::root(), "ログアウト"));
        QTRY_VERIFY(AuthService::logoutAfterCall().value());
        QVERIFY(far.received("BYE ").isEmpty());

        const auto resumeKeeping = qScopeGuard([] { PromisedLogout::resetForTest(); });
        runTask(AppQuit::windDown(), 20000);
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QCOMPARE(far.received("BYE ").size(), 1);
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!AppStartup::root());

        // The next start.
        AuthService::resetForTest();
        QVERIFY(PreferencesStore::open().ok);
        runTask(AuthService::init());
        QVERIFY(!AuthService::isAuthenticated());
        QVERIFY(!_secrets->contains("hub_auth_token"));
        QVERIFY(!_secrets->contains(AccountRepository::passwordKeyFor(synced.id())));
        QCOMPARE(_secrets->values().value(AccountRepository::passwordKeyFor("alice-id")),
                 QStringLiteral("alicepw"));
        const QList<SipAccount> kept = runTask(AccountRepository::loadAll());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().id(), QStringLiteral("alice-id"));
        QVERIFY(!PreferencesStore::contains("hub_logout_after_call"));
    }
};

TAMSEL_TEST(ActiveLineEndToEndTest)

#include "active_line_end_to_end_test.moc"
