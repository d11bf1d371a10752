#include "support/fake_hub.h"
#include "support/kamailio_server.h"
#include "support/memory_secure_store.h"
#include "support/qr_image.h"
#include "support/reserved_tcp_port.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/sipp_peer.h"
#include "support/started_app.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_certificates.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "kiosk/kiosk_qr_scan_screen.h"
#include "kiosk/kiosk_screen.h"
#include "sip/accounts/account_repository.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/qr_code_reader.h"
#include "utils/secure_store.h"
#include "utils/window_settings.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
const QString token = QStringLiteral("AbCdEfGh_1234-xyz");
const QString credentialsPath = QStringLiteral("/provisioning/") + token + "/kiosk-credentials";
const QString kioskNumber = QStringLiteral("0312345678");
const QString kioskId = QStringLiteral("kiosk-device-account");

QAbstractButton *shownButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->text() == text)
            return button;
    }
    return nullptr;
}

bool shown(QWidget *root, const QString &objectName)
{
    for (QWidget *widget : root->findChildren<QWidget *>(objectName)) {
        if (widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

// The kiosk as an administrator sets it up: the application started with a user's account
// registered at kamailio, the provisioning code read from a picture through the login screen's
// kiosk entry, the credentials from the local hub, and calls through kamailio to sipp.
class KioskEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    std::unique_ptr<SippPeer> _callee;
    QTemporaryDir _certificates;

    MyApp *root() const { return AppStartup::root(); }
    AppShell *shell() const { return root() ? root()->shell() : nullptr; }
    SIPHomeScreen *phone() const
    {
        // The phone shown now: the kiosk's once it is there, else the logged-out one.
        if (auto *kiosk = root()->findChild<KioskScreen *>())
            return kiosk->phoneScreen();
        return root()->findChild<SIPHomeScreen *>();
    }
    bool registeredAs(const QString &id) const
    {
        SIPHomeScreen *screen = phone();
        return screen && screen->regState() == RegistrationState::registered
                && screen->registeredAccount() && screen->registeredAccount()->id() == id;
    }

    void storeUserAccount()
    {
        QVERIFY(PreferencesStore::open().ok);
        WindowSettings::saveTwoPane(false);
        const QString domain = KamailioServer::domain();
        SipAccount::Fields fields;
        fields.id = QStringLiteral("a1");
        fields.label = QStringLiteral("会社");
        fields.server = domain + ":" + QString::number(_server->sipPort());
        fields.sipUri = "sip:alice@" + domain;
        fields.sipDomain = domain;
        fields.password = QStringLiteral("alicepw");
        fields.transport = QStringLiteral("UDP");
        storeAccounts({SipAccount(fields)}, QStringLiteral("a1"));
    }

    // The hub's credentials for the kiosk, over this transport ("udp", "tcp" or "tls") to
    // kamailio's port for it.
    void offerCredentials(const QString &password, const QString &transport = "udp")
    {
        const quint16 port = transport == "tls" ? _server->tlsPort() : _server->sipPort();
        _hub.enqueue("POST", credentialsPath,
                     FakeHub::Response::json(200,
                                             QJsonObject{{"host", "127.0.0.1"},
                                                         {"port", int(port)},
                                                         {"username", "kiosk01"},
                                                         {"password", password},
                                                         {"domain", KamailioServer::domain()},
                                                         {"transport", transport},
                                                         {"label", "受付"}}));
    }

    // The app started as users start it, with the user's account registered.
    void startRegistered()
    {
        storeUserAccount();
        startApp();
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("a1"); }, registrationWaitMs));
    }

    // From the logged-out phone through the login screen's kiosk entry to the scan page, and a
    // picture of the administrator's code opened there.
    void scanCodePicture()
    {
        phone()->onKioskSetup()();
        KioskQrScanScreen *scan = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (scan = root()->findChild<KioskQrScanScreen *>()); }));
        // The code as the camera sees it: read from a printed picture of it.
        const QStringList codes =
                readQrCodes(qrImage("https://hub.example.jp/provisioning/" + token));
        QCOMPARE(codes.size(), 1);
        scan->onDetect(codes);
    }

    // The kiosk dials the number from its dial pad; sipp answers through kamailio, and Enter
    // hangs up.
    void dialTheNumberAndHangUp()
    {
        auto *keyboard = phone()->findChild<QWidget *>("DialerKeyboardFocus");
        QVERIFY(keyboard);
        QTest::keyClicks(keyboard, kioskNumber);
        QCOMPARE(phone()->dialNumber(), kioskNumber);
        QTest::keyClick(keyboard, Qt::Key_Return);
        QVERIFY2(QTest::qWaitFor([&] { return !_callee->received("INVITE ").isEmpty(); },
                                 sippWaitMs),
                 qPrintable(_callee->report() + _server->log()));
        const QString invite = _callee->received("INVITE ").first();
        QVERIFY2(invite.startsWith("INVITE sip:" + kioskNumber + "@"), qPrintable(invite));
        QVERIFY2(invite.contains(QRegularExpression("\\nFrom:[^\\n]*<sip:kiosk01@")),
                 qPrintable(invite));
        QVERIFY(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                sippWaitMs));
        // Enter ends the call once it can no longer be the second press of the Enter that
        // placed it.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        QTest::keyClick(keyboard, Qt::Key_Return);
        QVERIFY2(QTest::qWaitFor([&] { return _callee->waitForFinished(0); }, sippWaitMs),
                 qPrintable(_callee->report()));
        QCOMPARE(_callee->exitCode(), 0);
    }

    // A caller reaches the kiosk's account through kamailio; the kiosk answers from the
    // incoming-call overlay and the caller hangs up.
    void answerACallToTheKiosk()
    {
        QVERIFY(QTest::qWaitFor([&] { return phone()->callState() != CallState::confirmed; },
                                sippWaitMs));
        SippPeer caller(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/call_in_caller_hangs_up.xml"));
        QVERIFY2(caller.startClient("127.0.0.1", _server->sipPort(), "kiosk01"),
                 qPrintable(caller.problem()));
        QVERIFY2(
                QTest::qWaitFor([&] { return IncomingCallUiState::notifier().value().has_value(); },
                                sippWaitMs),
                qPrintable(caller.report() + _server->log()));
        auto *overlay = root()->findChild<QWidget *>("IncomingCallOverlay");
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->isVisible());
        QAbstractButton *answer = shownButton(overlay, QStringLiteral("応答"));
        QVERIFY(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(caller.report()));
        QVERIFY2(QTest::qWaitFor([&] { return caller.waitForFinished(0); }, sippWaitMs),
                 qPrintable(caller.report()));
        QCOMPARE(caller.exitCode(), 0);
        QTRY_VERIFY(phone()->callState() != CallState::confirmed);
    }

private Q_SLOTS:
    void initTestCase()
    {
        startHub();
        _hub.setDefault("GET", "/api/app/version-status", FakeHub::Response::json(200, {}));
        // Kamailio's TLS certificate comes from a CA that the system's certificate store
        // trusts, as a kiosk's provider's does: the kiosk account never allows a bad one.
        const QString store = qEnvironmentVariable("TAMSEL_TEST_CA_STORE");
        QVERIFY2(!store.isEmpty() && QFile::exists("/etc/ssl/certs"),
                 "run this test through tests/support/with_private_ca_store.sh");
        QVERIFY(_certificates.isValid());
        const QString folder = _certificates.path();
        QString problem = TestCertificates::makeCa(folder, "kiosk-ca");
        if (problem.isEmpty())
            problem = TestCertificates::issue(folder, "registrar", "IP:127.0.0.1", "kiosk-ca");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(QFile::copy(_certificates.filePath("kiosk-ca.pem"), store + "/kiosk-ca.pem"));
    }

    void init()
    {
        // The far end that the kiosk calls, reached through kamailio by an ordinary number.
        _callee = std::make_unique<SippPeer>(QStringLiteral(TAMSEL_SIPP_SCENARIOS "/answer.xml"));
        QVERIFY2(_callee->startServer(), qPrintable(_callee->problem()));
        _server = std::make_unique<KamailioServer>(
                QList<KamailioServer::User>{{"alice", "alicepw"}, {"kiosk01", "pw-kiosk"}});
        _server->relayNumber(kioskNumber, _callee->sipPort());
        _server->useCertificate(_certificates.filePath("registrar.pem"),
                                _certificates.filePath("registrar-key.pem"));
        QVERIFY2(_server->start(), qPrintable(_server->problem()));
        prepareHome(false);
    }

    void cleanup()
    {
        resetApp();
        _callee.reset();
        stopRegistrar();
    }

    // Kamailio refuses the kiosk's credentials: the attempt is not the phone's own, and the
    // user's account, which the attempt unregistered on its way out, registers again.
    void aRefusedKioskLeavesTheUsersAccountRegistered()
    {
        startRegistered();
        offerCredentials("wrong");
        scanCodePicture();
        QVERIFY(QTest::qWaitFor(
                [&] {
                    auto *status = root()->findChild<QLabel *>("KioskScanStatus");
                    return status && status->isVisible()
                            && status->text()
                            == QStringLiteral("登録に失敗しました。QR の SIP アカウントがサーバーに"
                                              "拒否されました（認証エラー）。管理者にお問い合わせ"
                                              "ください。");
                },
                registrationWaitMs + 5000));
        // The chip left the state it had before the attempt when the attempt ended.
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("a1"); }, registrationWaitMs));
        QTest::qWait(500);
        QVERIFY(registeredAs("a1"));
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), QStringLiteral("a1"));
        QCOMPARE(shell()->content(), AppShell::Content::loggedOutPhone);
        navigatorKey()->popUntilFirst();
        QTRY_VERIFY(phone()->isVisible());
        QVERIFY(!saveScreenshot(root(), "kiosk_refused_phone").isEmpty());
    }

    // Provisioned from the picture, the kiosk registers its account, offers nothing that logs
    // in or opens an account, the settings or the history, and dials straight from its account.
    void aProvisionedKioskDialsFromItsAccount()
    {
        startRegistered();
        offerCredentials("pw-kiosk");
        scanCodePicture();
        QVERIFY(QTest::qWaitFor([&] { return shell()->content() == AppShell::Content::kiosk; },
                                registrationWaitMs + 5000));
        QVERIFY(QTest::qWaitFor([&] { return registeredAs("kiosk-device-account"); },
                                registrationWaitMs));
        KioskScreen *kiosk = root()->findChild<KioskScreen *>();
        QVERIFY(kiosk && kiosk->isVisible());
        for (const char *name : {"LoginPromptBanner", "LoginButton", "AccountButton",
                                 "SettingsButton", "HistoryButton"})
            QVERIFY2(!shown(kiosk, name), name);
        QVERIFY(!saveScreenshot(root(), "kiosk_locked_phone").isEmpty());
        dialTheNumberAndHangUp();
    }

    void aKioskOverTcpOrTlsRegistersDialsAndAnswers_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("tls") << "tls";
    }

    // The kiosk holds no hub login, and its account over TCP or TLS is still its line: it
    // stays active, registers over that transport, dials and is called, and after kiosk mode
    // the logged-out phone registers it as the active account.
    void aKioskOverTcpOrTlsRegistersDialsAndAnswers()
    {
        QFETCH(QString, transport);
        startRegistered();
        offerCredentials("pw-kiosk", transport);
        scanCodePicture();
        QVERIFY(QTest::qWaitFor([&] { return shell()->content() == AppShell::Content::kiosk; },
                                registrationWaitMs + 5000));
        QVERIFY2(QTest::qWaitFor([&] { return registeredAs(kioskId); }, registrationWaitMs),
                 qPrintable(StartedApp::logText().right(3000)));
        QVERIFY(AuthService::token().isEmpty());
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), kioskId);
        QVERIFY(!StartedApp::logText().contains("not usable while logged out"));
        const QStringList registers = _server->registersOf("kiosk01");
        QVERIFY(!registers.isEmpty());
        QVERIFY2(registers.last().contains("transport=" + transport, Qt::CaseInsensitive),
                 qPrintable(registers.last()));
        QVERIFY(!saveScreenshot(root(), "kiosk_locked_phone_" + transport).isEmpty());

        dialTheNumberAndHangUp();
        if (QTest::currentTestFailed())
            return;
        answerACallToTheKiosk();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(registeredAs(kioskId));

        // Out of kiosk mode (no PIN was issued), still logged out: the account stays the
        // active one and the phone shown now registers it again.
        const qsizetype bindingsBefore = _server->bindingsSavedOf("kiosk01").size();
        KioskScreen *kiosk = root()->findChild<KioskScreen *>();
        QVERIFY(kiosk);
        const QPoint corner = kiosk->exitCorner().center();
        const QPoint releaseAt = kiosk->mapTo(root(), corner);
        QWidget *target = kiosk->childAt(corner) ? kiosk->childAt(corner) : kiosk;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(kiosk, corner));
        QVERIFY(QTest::qWaitFor([&] { return shell()->content() != AppShell::Content::kiosk; },
                                KioskScreen::longPressMs + 5000));
        QCOMPARE(shell()->content(), AppShell::Content::loggedOutPhone);
        QTest::mouseRelease(root(), Qt::LeftButton, {}, releaseAt);
        QTRY_VERIFY(!root()->findChild<KioskScreen *>());
        QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return registeredAs(kioskId)
                                     && _server->bindingsSavedOf("kiosk01").size() > bindingsBefore;
                         },
                         registrationWaitMs),
                 qPrintable(StartedApp::logText().right(3000)));
        QCOMPARE(AccountRepository::loadActiveId().value_or(""), kioskId);
        QVERIFY(!StartedApp::logText().contains("not usable while logged out"));
    }
};

TAMSEL_TEST(KioskEndToEndTest)
#include "kiosk_end_to_end_test.moc"
