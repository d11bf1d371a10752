#include "peer_scenarios.h"
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/rtp_listener.h"
#include "support/screenshot.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/my_app.h"
#include "auth/tamsel_account_screen.h"
#include "auth/user_login_screen.h"
#include "auth/user_otp_screen.h"
#include "kiosk/kiosk_qr_scan_screen.h"
#include "kiosk/kiosk_screen.h"
#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"
#include "sip/sync/sip_account_sync_coordinator.h"
#include "update/app_version_service.h"
#include "update/force_update_screen.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
// The phone's audio is watched for this many packets (20 ms each) after the change.
constexpr int packetsWatched = 50;
// Longer without a packet is a cut in the call's audio.
constexpr qint64 longestGapUs = 500000;

const QString versionPath = QStringLiteral("/api/app/version-status");
const QString kioskToken = QStringLiteral("AbCdEfGh_1234-xyz");
const QString credentialsPath =
        QStringLiteral("/provisioning/") + kioskToken + QStringLiteral("/kiosk-credentials");

// What changes while the call is up.
enum class Change {
    // A login by code from the login card of the logged-out phone.
    loginFromTheCard,
    // The same login from the account page that the status row opens.
    loginFromTheAccountPage,
    // The user logs out on the account page.
    logout,
    // The hub answers 401 to the token (refused or revoked).
    tokenRefused,
    // The version check, answered late, says this version may no longer be used.
    forcedUpdate,
    // An administrator provisions the device as a kiosk from the login card's entry.
    kioskSetup,
};

enum class CallKind { placed, answered };

QAbstractButton *shownButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

void click(QWidget *widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(CallKind)

using StartedApp::clickCallButton;
using StartedApp::phone;
using StartedApp::registered;

// Only a hang-up ends a call: a login, a logout, a hub that refuses the token, a late notice
// that this version may no longer be used, or the device turned into a kiosk, each during a
// call placed or answered over UDP or TCP against kamailio with sipp as the far end. The far
// end gets no BYE but the hang-up's, the phone's audio keeps reaching it, and once the user has
// hung up the change applies: the screen of the new state with its registration.
class SessionChangesDuringACallEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    MyApp *root() const { return AppStartup::root(); }
    Navigator *navigator() const { return navigatorKey(); }

    // The login page as the user goes through it: the address, then the code.
    void logInOnThePage()
    {
        UserLoginScreen *login = nullptr;
        QVERIFY(QTest::qWaitFor(
                [&] { return (login = qobject_cast<UserLoginScreen *>(navigator()->topPage())); }));
        _hub.enqueue("GET", "/api/users/exists",
                     FakeHub::Response::json(200, QJsonObject{{"exists", true}}));
        auto *address = login->findChild<QLineEdit *>("LoginIdentifierField");
        QTest::keyClicks(address, "a@example.test");
        click(login->findChild<QPushButton *>("LoginNextButton"));
        UserOtpScreen *code = nullptr;
        QVERIFY(QTest::qWaitFor(
                [&] { return (code = qobject_cast<UserOtpScreen *>(navigator()->topPage())); }));
        const QJsonObject user{{"id", 71}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue(
                "POST", "/api/auth/verify-otp",
                FakeHub::Response::json(200, QJsonObject{{"token", "tok-71"}, {"user", user}}));
        auto *field = code->findChild<QLineEdit *>("OtpCodeField");
        QTest::keyClicks(field, "123456");
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([] { return AuthService::isAuthenticated(); }, sippWaitMs));
    }

    // Sets the call up as the row wants it, the far end's audio port watched by `media`.
    std::unique_ptr<SippPeer> startCall(CallKind kind, RtpListener &media)
    {
        const bool placed = kind == CallKind::placed;
        // The far end speaks UDP with the registrar; the phone speaks the row's transport.
        auto far = std::make_unique<SippPeer>(scenario(placed ? "answer.xml" : "call_in.xml"));
        if (!media.adopt(far->takeRtpSocket())) {
            QTest::qFail(qPrintable(media.problem()), __FILE__, __LINE__);
            return nullptr;
        }
        const bool started = placed ? far->startServer()
                                    : far->startClient("127.0.0.1", _server->sipPort(), "alice");
        if (!started) {
            QTest::qFail(qPrintable(far->problem()), __FILE__, __LINE__);
            return nullptr;
        }
        if (placed) {
            QWidget *keyboard = phone()->findChild<QWidget *>("DialerKeyboardFocus");
            QTest::keyClicks(keyboard, KamailioServer::numberForPort(far->sipPort()));
            QTest::keyClick(keyboard, Qt::Key_Return);
        } else {
            QAbstractButton *answer = nullptr;
            QTest::qWaitFor([&] { return (answer = shownButton(root(), "応答")) != nullptr; },
                            sippWaitMs);
            if (!answer) {
                QTest::qFail(qPrintable("no incoming call\n" + far->report()), __FILE__, __LINE__);
                return nullptr;
            }
            QTest::mouseClick(answer, Qt::LeftButton);
        }
        if (!QTest::qWaitFor([] { return phone()->callState() == CallState::confirmed; },
                             sippWaitMs)) {
            QTest::qFail(qPrintable("the call did not come up\n" + far->report()), __FILE__,
                         __LINE__);
            return nullptr;
        }
        return far;
    }

    // The call goes on: the far end has had no BYE, the phone still talks, and its audio has
    // kept arriving since `fromUs` without a gap.
    void callGoesOn(SippPeer &far, RtpListener &media, qint64 fromUs) const
    {
        QVERIFY2(QTest::qWaitFor([&] { return media.packets(0, fromUs).size() >= packetsWatched; },
                                 sippWaitMs),
                 qPrintable(QStringLiteral("%1 packets").arg(media.packets(0, fromUs).size())));
        QVERIFY2(far.received("BYE ").isEmpty(), qPrintable(far.report()));
        QVERIFY2(far.sent("BYE ").isEmpty(), qPrintable(far.report()));
        QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        const qint64 gap = media.longestSilenceUs(0, fromUs, RtpListener::nowUs());
        QVERIFY2(gap < longestGapUs, qPrintable(QStringLiteral("a gap of %1 us").arg(gap)));
    }

    // Makes the row's change while the call is up.
    void change(Change what)
    {
        switch (what) {
        case Change::loginFromTheCard:
            click(phone()->findChild<QPushButton *>("LoginButton"));
            logInOnThePage();
            break;
        case Change::loginFromTheAccountPage: {
            click(phone()->findChild<QToolButton *>("AccountButton"));
            TamselAccountScreen *page = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                return (page = qobject_cast<TamselAccountScreen *>(navigator()->topPage()));
            }));
            QPushButton *login = nullptr;
            QTRY_VERIFY((login = page->findChild<QPushButton *>("loginButton")));
            click(login);
            logInOnThePage();
            // Back on the account page, which now tells of the login.
            QTRY_VERIFY(navigator()->topPage() == page);
            break;
        }
        case Change::logout: {
            auto *page = new TamselAccountScreen();
            navigator()->push(page);
            QToolButton *logout = nullptr;
            QTRY_VERIFY((logout = page->findChild<QToolButton *>("logoutButton")));
            QTRY_VERIFY(logout->isVisible());
            click(logout);
            QTRY_VERIFY(openAppDialog(root()));
            QVERIFY(pressAppDialogButton(root(), "ログアウト"));
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("通話終了後にログアウトします"));
            break;
        }
        case Change::tokenRefused: {
            const auto refused =
                    FakeHub::Response::json(401, QJsonObject{{"message", "Unauthenticated."}});
            for (const char *path :
                 {"/api/user", "/api/chat/unread-count", "/api/me/sip-accounts/tamsel-extension",
                  "/api/me/sip-accounts/org-distributed", "/api/me/sip-accounts/personal"})
                _hub.setDefault("GET", path, refused);
            _hub.clearRequests();
            // The profile, the unread total and the account sync all meet the refusal.
            runTask(AuthService::refreshMe());
            root()->shell()->selectTab(AppShell::contacts);
            runTask(SipAccountSyncCoordinator::runOnce());
            QTRY_VERIFY(!_hub.requestsTo("GET", "/api/chat/unread-count").isEmpty());
            QVERIFY(!_hub.requestsTo("GET", "/api/me/sip-accounts/tamsel-extension").isEmpty());
            root()->shell()->selectTab(AppShell::phone);
            break;
        }
        case Change::forcedUpdate: {
            const qsizetype published = _versionsPublished;
            _hub.releaseHeld("GET", versionPath);
            QTRY_VERIFY_WITH_TIMEOUT(_versionsPublished > published, sippWaitMs);
            QCOMPARE(AppVersionService::notifier().value().level(), AppUpdateLevel::forceRequired);
            break;
        }
        case Change::kioskSetup:
            // Its registration would start the engine anew: refused until the call has ended.
            click(phone()->findChild<QPushButton *>("LoginButton"));
            QTRY_VERIFY(qobject_cast<UserLoginScreen *>(navigator()->topPage()));
            click(navigator()->topPage()->findChild<QToolButton *>("LoginKioskSetupButton"));
            QTRY_COMPARE(shownAppMessage(),
                         QStringLiteral("通話中はキオスクを設定できません。通話終了後にお試し"
                                        "ください"));
            QVERIFY(!root()->findChild<KioskQrScanScreen *>());
            break;
        }
    }

    // Through the login card's kiosk entry: the administrator's code read, the device a kiosk.
    void setUpTheKiosk()
    {
        phone()->onKioskSetup()();
        KioskQrScanScreen *scan = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (scan = root()->findChild<KioskQrScanScreen *>()); }));
        QTRY_VERIFY(scan->isVisible());
        scan->onDetect({"https://hub.example.jp/provisioning/" + kioskToken});
    }

    // Once the call has ended the change applies.
    void changeApplies(Change what, const QPointer<SIPHomeScreen> &inCall)
    {
        AppShell *shell = root()->shell();
        switch (what) {
        case Change::loginFromTheCard:
        case Change::loginFromTheAccountPage:
            QTRY_COMPARE(shell->content(), AppShell::Content::tabs);
            QVERIFY(!inCall);
            QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));
            break;
        case Change::logout:
            QVERIFY(QTest::qWaitFor([] { return !AuthService::isAuthenticated(); }, sippWaitMs));
            QTRY_COMPARE(shell->content(), AppShell::Content::loggedOutPhone);
            QVERIFY(!inCall);
            // A TCP account registers only while logged in.
            QTRY_COMPARE(phone()->findChild<QLabel *>("LineNote")->text(),
                         QStringLiteral("受付（TCP）はログイン中のみ接続できます"));
            QVERIFY(!registered());
            break;
        case Change::tokenRefused:
            QVERIFY(AuthService::isAuthenticated());
            QCOMPARE(phone(), inCall.data());
            QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));
            break;
        case Change::forcedUpdate:
            QTRY_VERIFY(root()->findChild<ForceUpdateScreen *>());
            QVERIFY(root()->findChild<ForceUpdateScreen *>()->isVisible());
            break;
        case Change::kioskSetup:
            setUpTheKiosk();
            QTRY_VERIFY_WITH_TIMEOUT(!_hub.requestsTo("POST", credentialsPath).isEmpty(),
                                     sippWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(shell->content(), AppShell::Content::kiosk, sippWaitMs);
            QVERIFY(QTest::qWaitFor(
                    [&] {
                        auto *kiosk = root()->findChild<KioskScreen *>();
                        return kiosk
                                && kiosk->phoneScreen()->regState()
                                == RegistrationState::registered;
                    },
                    registrationWaitMs));
            break;
        }
    }

    qsizetype _versionsPublished = 0;

private Q_SLOTS:
    void initTestCase()
    {
        startRegistrar({{"alice", "alicepw"}, {"kiosk01", "pw-kiosk"}});
        startHub();
        connect(&AppVersionService::notifier(), &AppVersionNotifier::changed, this,
                [this] { ++_versionsPublished; });
    }

    void cleanupTestCase() { stopRegistrar(); }

    void init()
    {
        prepareHome();
        _hub.reset();
        _hub.setDefault("GET", versionPath, FakeHub::Response::json(200, QJsonObject{}));
        _hub.setDefault("POST", "/api/auth/send-otp", FakeHub::Response::json(200, QJsonObject{}));
    }

    void cleanup()
    {
        resetApp();
        AppVersionService::setCurrentVersionForTest(QString());
    }

    void onlyTheHangUpEndsTheCall_data()
    {
        QTest::addColumn<Change>("what");
        QTest::addColumn<CallKind>("kind");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("picture"); // the window during the call after the change
        QTest::newRow("UDP, a placed call, a login from the login card")
                << Change::loginFromTheCard << CallKind::placed << "UDP"
                << "call_kept_login";
        QTest::newRow("UDP, an answered call, a login from the account page")
                << Change::loginFromTheAccountPage << CallKind::answered << "UDP"
                << "";
        QTest::newRow("TCP, an answered call, a logout")
                << Change::logout << CallKind::answered << "TCP"
                << "";
        QTest::newRow("TCP, a placed call, the hub refuses the token")
                << Change::tokenRefused << CallKind::placed << "TCP"
                << "";
        QTest::newRow("UDP, an answered call, the hub refuses the token")
                << Change::tokenRefused << CallKind::answered << "UDP"
                << "";
        QTest::newRow("UDP, an answered call, a late forced update")
                << Change::forcedUpdate << CallKind::answered << "UDP"
                << "";
        QTest::newRow("TCP, a placed call, a late forced update")
                << Change::forcedUpdate << CallKind::placed << "TCP"
                << "";
        QTest::newRow("UDP, a placed call, a kiosk set up")
                << Change::kioskSetup << CallKind::placed << "UDP"
                << "call_kept_kiosk_setup";
    }

    void onlyTheHangUpEndsTheCall()
    {
        QFETCH(Change, what);
        QFETCH(CallKind, kind);
        QFETCH(QString, transport);
        QFETCH(QString, picture);
        const SipAccount alice = aliceAtKamailio(*_server, transport);
        storeAccounts({alice}, alice.id());
        const bool loggedIn =
                !(what == Change::loginFromTheCard || what == Change::loginFromTheAccountPage
                  || what == Change::kioskSetup);
        if (loggedIn)
            QVERIFY(logInToTheHub());
        if (what == Change::forcedUpdate) {
            AppVersionService::setCurrentVersionForTest("1.0.0");
            _hub.setDefault(
                    "GET", versionPath,
                    FakeHub::Response::json(200, QJsonObject{{"minimum_version", "9.0.0"}}));
            _hub.holdAnswers("GET", versionPath);
        }
        if (what == Change::kioskSetup) {
            _hub.setDefault(
                    "POST", credentialsPath,
                    FakeHub::Response::json(200,
                                            QJsonObject{{"host", "127.0.0.1"},
                                                        {"port", int(_server->sipPort())},
                                                        {"username", "kiosk01"},
                                                        {"password", "pw-kiosk"},
                                                        {"domain", KamailioServer::domain()},
                                                        {"transport", "udp"},
                                                        {"label", "受付端末"}}));
        }
        startApp();
        QVERIFY(QTest::qWaitFor([] { return registered(); }, registrationWaitMs));
        if (what == Change::forcedUpdate)
            QTRY_VERIFY(!_hub.requestsTo("GET", versionPath).isEmpty());

        RtpListener media;
        const std::unique_ptr<SippPeer> far = startCall(kind, media);
        if (!far)
            return;
        const QPointer<SIPHomeScreen> inCall = phone();
        const int unregistrations = _server->unregistrations("alice");
        const qint64 changedAt = RtpListener::nowUs();
        change(what);
        if (QTest::currentTestFailed())
            return;
        callGoesOn(*far, media, changedAt);
        if (QTest::currentTestFailed())
            return;
        // The screen that holds the call is the one that placed or answered it, and the
        // registrar still has its line.
        QCOMPARE(phone(), inCall.data());
        QCOMPARE(_server->unregistrations("alice"), unregistrations);
        QVERIFY(!root()->findChild<ForceUpdateScreen *>());
        if (!picture.isEmpty()) {
            QTest::qWait(300); // a banner slides in over 220 ms
            QVERIFY(!saveScreenshot(root(), picture).isEmpty());
        }

        navigator()->popUntilFirst();
        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far->waitForFinished(0); }, sippWaitMs),
                 qPrintable(far->report()));
        QCOMPARE(far->exitCode(), 0);
        // One BYE: the one the hang-up sent.
        QCOMPARE(far->received("BYE ").size(), 1);
        QTRY_VERIFY(!ActiveCallSignal::callUp());
        changeApplies(what, inCall);
    }
};

TAMSEL_TEST(SessionChangesDuringACallEndToEndTest)
#include "session_changes_during_a_call_end_to_end_test.moc"
