#include "peer_scenarios.h"
#include "support/app_message_probe.h"
#include "support/double_click.h"
#include "support/fake_chat_hub.h"
#include "support/fake_hub.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/local_ports.h"
#include "support/memory_secure_store.h"
#include "support/screenshot.h"
#include "support/scripted_connectivity_source.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "app/app_shell.h"
#include "app/app_startup.h"
#include "app/my_app.h"
#include "app/tamsel_application.h"
#include "auth/auth_service.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/widgets/calling_banner.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/call_history_repository.h"
#include "sip/engine/install_default_sip_engine.h"
#include "sip/engine/sip_engine_module.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/app_window.h"
#include "utils/debug_logger.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "variant/app_variant.h"
#include "widgets/app_dialog.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;

} // namespace

using StartedApp::callButton;
using StartedApp::clickCallButton;
using StartedApp::logText;
using StartedApp::phone;
using StartedApp::registered;

// The application started as users start it, with one stored account whose password is in the
// key store, against kamailio on 127.0.0.1 with sipp as the far end.
class PhoneEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    // The stored account, written before the start like an earlier run of the app would have.
    void storeAccount(DtmfMode dtmfMode = DtmfMode::auto_, const QString &transport = "UDP")
    {
        const SipAccount alice = aliceAtKamailio(*_server, transport, dtmfMode);
        storeAccounts({alice}, alice.id());
    }

    // Logs user `id` ("佐藤") in to the hub through the code check, as in an earlier run.
    [[nodiscard]] bool logIn(qint64 id)
    {
        const QJsonObject user{{"id", id}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue(
                "POST", "/api/auth/verify-otp",
                FakeHub::Response::json(
                        200, QJsonObject{{"token", "tok-" + QString::number(id)}, {"user", user}}));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    bool registered() const
    {
        return phone() && phone()->regState() == RegistrationState::registered;
    }

    QWidget *keyboard() const { return phone()->findChild<QWidget *>("DialerKeyboardFocus"); }

    // Types the number that reaches the sipp peer and presses Enter; true once the call is up.
    bool dial(SippPeer &peer)
    {
        const QString number = KamailioServer::numberForPort(peer.sipPort());
        // What an earlier call left in the display goes first, as a user would clear it.
        while (!phone()->dialNumber().isEmpty())
            QTest::keyClick(keyboard(), Qt::Key_Backspace);
        QTest::keyClicks(keyboard(), number);
        if (phone()->dialNumber() != number) {
            qWarning() << "typed" << number << "but the dial number is" << phone()->dialNumber()
                       << toString(phone()->callState());
            return false;
        }
        QTest::keyClick(keyboard(), Qt::Key_Return);
        return QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                               sippWaitMs);
    }

    // The screen is back to idle after the end of a call and its short busy time.
    bool idleAgain() const
    {
        return QTest::qWaitFor([&] { return phone()->callState() == CallState::none; }, sippWaitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        startRegistrar({{"alice", "alicepw"}});
        startHub();
    }

    void cleanupTestCase() { stopRegistrar(); }
    void init() { prepareHome(); }
    void cleanup() { resetApp(); }

    void registersAnswersRefusesASecondCallAndRegistersAgain()
    {
        storeAccount();
        // As the application's own start does, less the application name of a user's run.
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        QVERIFY(logText().contains("_autoConnect: using account \"受付\""));

        SippPeer caller(scenario("call_in_caller_hangs_up.xml"));
        QVERIFY2(caller.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(caller.problem()));
        QVERIFY2(
                QTest::qWaitFor([&] { return IncomingCallUiState::notifier().value().has_value(); },
                                sippWaitMs),
                qPrintable(caller.report()));
        auto *overlay = AppStartup::root()->findChild<QWidget *>("IncomingCallOverlay");
        QVERIFY(overlay);
        QTRY_VERIFY(overlay->isVisible());
        auto *name = overlay->findChild<QLabel *>("incomingName");
        QVERIFY(name);
        QCOMPARE(name->text(), QStringLiteral("Sipp Caller"));
        QAbstractButton *answer = nullptr;
        for (QAbstractButton *button : overlay->findChildren<QAbstractButton *>()) {
            if (button->text() == "応答")
                answer = button;
        }
        QVERIFY(answer);
        QTest::mouseClick(answer, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                sippWaitMs));

        // A second caller while the first talks is refused as busy; the user is told, and the
        // call stands in the history as missed, above the answered one.
        SippPeer second(phoneScenario("call_in_busy_numbered.xml"));
        QVERIFY2(second.startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(second.problem()));
        // The engine runs on this event loop: keep it turning until each far end is done.
        QVERIFY2(QTest::qWaitFor([&] { return second.waitForFinished(0); }, sippWaitMs),
                 qPrintable(second.report()));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.messages().contains("SIP/2.0 486"));
        QCOMPARE(logText().count("event: IncomingCallEvent"), 1);
        QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("不在着信: Sato"));
        QTest::qWait(300); // the banner slides in over 220 ms
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_missed_during_call").isEmpty());

        QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() != CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(caller.report()));
        QCOMPARE(toString(phone()->callState()), toString(CallState::ended));
        QVERIFY2(QTest::qWaitFor([&] { return caller.waitForFinished(0); }, sippWaitMs),
                 qPrintable(caller.report()));
        QCOMPARE(caller.exitCode(), 0);
        QTRY_VERIFY(runTask(CallHistoryRepository::loadAll()).size() == 2
                    && runTask(CallHistoryRepository::loadAll()).at(1).durationSec());
        const QList<CallHistoryEntry> history = runTask(CallHistoryRepository::loadAll());
        QCOMPARE(history.first().number(), QStringLiteral("0312345678"));
        QCOMPARE(history.first().direction(), CallDirection::incoming);
        QVERIFY(!history.first().durationSec());
        QCOMPARE(history.at(1).number(), QStringLiteral("sipp"));
        QCOMPARE(history.at(1).direction(), CallDirection::incoming);
        QCOMPARE(history.at(1).count(), 1);
        QVERIFY(history.at(1).durationSec().value_or(0) >= 1);

        // The network goes and comes back: the account registers anew.
        const QString registeredLine = "state=RegistrationState.registered";
        const int registrations = logText().count(registeredLine);
        QVERIFY(_network);
        _network->report({"none"});
        _network->report({"wifi"});
        QVERIFY(QTest::qWaitFor([&] { return logText().count(registeredLine) > registrations; },
                                registrationWaitMs));
        QVERIFY(logText().contains("network 復帰 — 自動再登録する (#3031)"));
        QCOMPARE(logText().count("_registerAccount: label="), 2);
        QVERIFY(registered());
        QVERIFY2(!logText().contains("alicepw"), "the password reached the log");
    }

    // Typed on the keyboard and placed with Enter, the number reaches sipp; the call buttons
    // hold, resume and transfer it, and the dial pad sends DTMF in the account's mode.
    void placesHoldsTransfersAndSendsDtmf()
    {
        storeAccount(DtmfMode::sipInfo);
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        {
            SippPeer far(scenario("answer_hold.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            const QString number = KamailioServer::numberForPort(far.sipPort());
            QVERIFY2(far.received("INVITE ").first().startsWith("INVITE sip:" + number + "@"),
                     qPrintable(far.received("INVITE ").first()));
            QVERIFY(clickCallButton("Hold"));
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("INVITE ").size() == 2, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY(far.received("INVITE ").at(1).contains("a=sendonly"));
            QTRY_VERIFY(phone()->isOnHold());
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("ACK ").size() == 2, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY(clickCallButton("Resume"));
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("INVITE ").size() == 3, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY(!far.received("INVITE ").at(2).contains("a=sendonly"));
            QTRY_VERIFY(!phone()->isOnHold());
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("ACK ").size() == 3, qPrintable(far.report()),
                                      sippWaitMs);
            // Enter ends the call once it can no longer be the second press of the Enter that
            // placed it.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            QTest::keyClick(keyboard(), Qt::Key_Return);
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.exitCode(), 0);
            QVERIFY(idleAgain());
        }
        {
            SippPeer far(phoneScenario("answer_hold_refer.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            QVERIFY(clickCallButton("Transfer"));
            QLineEdit *field = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                field = AppStartup::root()->findChild<QLineEdit *>("TransferDestination");
                return field && field->isVisible();
            }));
            QTRY_VERIFY(field->hasFocus());
            // The hold's re-INVITE is through before the user has typed the destination.
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("ACK ").size() == 2, qPrintable(far.report()),
                                      sippWaitMs);
            QTest::keyClicks(field, "201");
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("REFER ").size() == 1, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY2(far.received("REFER ").first().contains(
                             QRegularExpression("Refer-To: <?sip:201@127\\.0\\.0\\.1")),
                     qPrintable(far.received("REFER ").first()));
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.exitCode(), 0);
            QVERIFY(idleAgain());
        }
        {
            SippPeer far(scenario("answer_dtmf_info.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            const QString dialled = phone()->dialNumber();
            QTest::keyClicks(keyboard(), "5+#");
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("INFO ").size() == 2, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY(far.received("INFO ").at(0).contains("Signal=5"));
            QVERIFY(far.received("INFO ").at(1).contains("Signal=#"));
            QCOMPARE(phone()->dialNumber(), dialled);
            QVERIFY(clickCallButton("Hang up"));
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.exitCode(), 0);
        }
        const QList<CallHistoryEntry> history = runTask(CallHistoryRepository::loadAll());
        QVERIFY(!history.isEmpty());
        QCOMPARE(history.first().direction(), CallDirection::outgoing);
    }

    // Logging out of a registered session: the old phone screen's registration ends at the
    // registrar, and the logged-out shell's phone screen starts from a state of its own. A TCP
    // account (not usable logged out) is deselected and the screen shows it unregistered; a
    // UDP account registers again. Neither spins "切断中".
    void logoutShowsTheNewScreensOwnState_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("chip");
        QTest::newRow("tcp") << "TCP"
                             << "未接続";
        QTest::newRow("udp") << "UDP"
                             << "登録済";
    }

    void logoutShowsTheNewScreensOwnState()
    {
        QFETCH(QString, transport);
        QFETCH(QString, chip);
        storeAccount(DtmfMode::auto_, transport);
        QVERIFY(logIn(8));
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        const QPointer<SIPHomeScreen> loggedIn = phone();
        const int unregistrations = _server->unregistrations("alice");

        runTask(AuthService::logout());
        QVERIFY(QTest::qWaitFor([&] { return !loggedIn && phone(); }));
        SIPHomeScreen *const loggedOut = phone();
        auto *status = loggedOut->findChild<QLabel *>("RegistrationStatus");
        QVERIFY(status);
        QStringList shown{status->text()};
        const auto settled = [&] {
            if (shown.last() != status->text())
                shown.append(status->text());
            return status->text() == chip;
        };
        QVERIFY2(QTest::qWaitFor(settled, 5000), qPrintable(shown.join(" → ")));
        QVERIFY2(!shown.contains("切断中"), qPrintable(shown.join(" → ")));
        QVERIFY2(QTest::qWaitFor(
                         [&] { return _server->unregistrations("alice") > unregistrations; }),
                 qPrintable(_server->log()));
        // The old screen's engine has gone (its end reported) once the new one is settled.
        QVERIFY(QTest::qWaitFor([&] { return logText().contains("[engine] disposed"); }));
        QCOMPARE(status->text(), chip);
        QVERIFY(!saveScreenshot(AppStartup::root(), "phone_after_logout_" + transport).isEmpty());
    }

    // A double click on the call button, as users give it: one INVITE reaches the far end,
    // the call comes up and no failure banner shows for the second press.
    void aDoubleClickOnTheCallButtonPlacesOneCall_data()
    {
        QTest::addColumn<int>("unused");
        QTest::newRow("at once") << 0;
        QTest::newRow("after the engine's report") << 0;
    }

    void aDoubleClickOnTheCallButtonPlacesOneCall()
    {
        storeAccount();
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        SippPeer far(scenario("answer.xml"));
        QVERIFY2(far.startServer(), qPrintable(far.problem()));
        QTest::keyClicks(keyboard(), KamailioServer::numberForPort(far.sipPort()));
        QAbstractButton *call = callButton("Call");
        QVERIFY(call && call->isEnabled());
        // Both presses in one moment, and the second one 150 ms after the first as a hand
        // gives it, when the engine has already reported the call and the hang-up button has
        // taken the call button's place.
        if (QByteArray(QTest::currentDataTag()) == "at once") {
            doubleClickAsUser(call);
        } else {
            QWidget *top = call->window();
            const QPoint at = call->mapTo(top, call->rect().center());
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
            QTRY_VERIFY(phone()->callState() != CallState::none);
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at);
        }
        QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(far.report()));
        // Long enough for a second INVITE or a failure to have come.
        QTest::qWait(1000);
        QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        QCOMPARE(far.received("INVITE ").size(), 1);
        QCOMPARE(shownAppMessage(), QString());
        QVERIFY(!logText().contains("call failed: "));
        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QCOMPARE(far.exitCode(), 0);
    }

    // Park on a call that is not held: the hold is answered before the REFER to 700 goes out,
    // which reaches the far end, and the parked call is left. A PBX that parks at once (its
    // 202, the NOTIFY of 200 and its BYE in one burst) has parked the call too. A far end that
    // refuses the REFER keeps its call: it is resumed, and its refusal is shown.
    void parksACallThatIsNotHeld()
    {
        storeAccount();
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));
        {
            SippPeer far(phoneScenario("answer_slow_hold_park.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            QVERIFY(!phone()->isOnHold());
            QVERIFY(clickCallButton("Park"));
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("REFER ").size() == 1, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY2(far.received("REFER ").first().contains(
                             QRegularExpression("Refer-To: <?sip:700@127\\.0\\.0\\.1")),
                     qPrintable(far.received("REFER ").first()));
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("パーク保留しました"));
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.exitCode(), 0);
            QVERIFY(!logText().contains("park failed: "));
            QVERIFY(idleAgain());
        }
        {
            SippPeer far(phoneScenario("answer_hold_park_at_once.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            QVERIFY(clickCallButton("Park"));
            QTRY_COMPARE_WITH_TIMEOUT(shownAppMessage(), QStringLiteral("パーク保留しました"),
                                      sippWaitMs);
            QTRY_VERIFY(appMessageShownWhole());
            QVERIFY(!saveScreenshot(AppStartup::root(), "phone_parked_at_once").isEmpty());
            // The phone ends the call too on the NOTIFY: its BYE may cross the far end's and
            // reach the scenario before the answer it waits for, so its exit code is no verdict.
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.received("REFER ").size(), 1);
            QVERIFY(!logText().contains("park failed: "));
            QVERIFY(idleAgain());
        }
        {
            SippPeer far(scenario("answer_slow_hold_refer_refused.xml"));
            QVERIFY2(far.startServer(), qPrintable(far.problem()));
            QVERIFY2(dial(far), qPrintable(far.report()));
            QVERIFY(clickCallButton("Park"));
            QTRY_VERIFY2_WITH_TIMEOUT(far.received("INVITE ").size() == 3, qPrintable(far.report()),
                                      sippWaitMs);
            QVERIFY(!far.received("INVITE ").at(2).contains("a=sendonly"));
            QTRY_COMPARE(
                    shownAppMessage(),
                    QStringLiteral("パーク保留に失敗しました: 相手が転送を拒否しました (603)"));
            QTRY_VERIFY(!phone()->isOnHold());
            QTest::qWait(300); // the banner slides in over 220 ms
            QVERIFY(!saveScreenshot(AppStartup::root(), "phone_park_refused").isEmpty());
            QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
            QCOMPARE(far.received("REFER ").size(), 1);
            QVERIFY(far.received("BYE ").isEmpty());
            QVERIFY(logText().contains("park failed: "));
            QVERIFY(clickCallButton("Hang up"));
            QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                     qPrintable(far.report()));
            QCOMPARE(far.exitCode(), 0);
        }
    }

    // Enter pressed twice in quick succession, as a hand gives it: one call is placed and it
    // stays up (the second press neither places another call nor hangs the first up).
    void aDoubleEnterPlacesOneCallAndKeepsIt_data()
    {
        QTest::addColumn<int>("apartMs");
        QTest::newRow("80 ms apart") << 80;
        QTest::newRow("after the engine's report") << -1;
    }

    void aDoubleEnterPlacesOneCallAndKeepsIt()
    {
        QFETCH(int, apartMs);
        storeAccount();
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        SippPeer far(scenario("answer.xml"));
        QVERIFY2(far.startServer(), qPrintable(far.problem()));
        QTest::keyClicks(keyboard(), KamailioServer::numberForPort(far.sipPort()));
        // The second press falls within the double-press time however long a busy machine
        // takes between the two; the usual time is back for the presses after them.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int usualInterval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(60000);
        auto restoreInterval =
                qScopeGuard([&] { hints->setMouseDoubleClickInterval(usualInterval); });
        QTest::keyClick(keyboard(), Qt::Key_Return);
        if (apartMs >= 0)
            QTest::qWait(apartMs);
        else
            QTRY_VERIFY(phone()->callState() != CallState::none);
        QTest::keyClick(keyboard(), Qt::Key_Return);
        hints->setMouseDoubleClickInterval(usualInterval);
        restoreInterval.dismiss();
        QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(far.report()));
        // Long enough for a second INVITE or a BYE to have come.
        QTest::qWait(1000);
        QCOMPARE(toString(phone()->callState()), toString(CallState::confirmed));
        QCOMPARE(far.received("INVITE ").size(), 1);
        QVERIFY2(far.received("BYE ").isEmpty(), qPrintable(far.report()));
        QVERIFY(!logText().contains("event: CallStateEvent state=CallState.ended"));
        QVERIFY(clickCallButton("Hang up"));
        QVERIFY2(QTest::qWaitFor([&] { return far.waitForFinished(0); }, sippWaitMs),
                 qPrintable(far.report()));
        QCOMPARE(far.exitCode(), 0);
    }

    // A tap on the calling banner of a conversation joins the room's conference: the phone
    // screen places the call to the conference number the hub gives, sipp answers, and the
    // asking room can still end the call once it is connected.
    void joinsTheRoomConferenceFromTheConversation()
    {
        constexpr qint64 roomId = 12;
        SippPeer conference(scenario("answer.xml"));
        QVERIFY2(conference.startServer(), qPrintable(conference.problem()));
        const QString number = KamailioServer::numberForPort(conference.sipPort());
        FakeChatHub chat(_hub);
        chat.serveAccount();
        chat.serveRoom(roomId);
        chat.setDefault(
                FakeChatHub::callTarget(roomId),
                FakeHub::Response::json(200,
                                        QJsonObject{{"room_id", roomId},
                                                    {"conference_number", number},
                                                    {"sip_uri", "sip:" + number + "@127.0.0.1"}}));
        QJsonArray inCall;
        inCall.append(QJsonObject{{"name", "山田 太郎"}});
        inCall.append(QJsonObject{{"name", "佐藤 花子"}});
        chat.setDefault(FakeChatHub::conferenceParticipants(roomId),
                        FakeHub::Response::json(200, QJsonObject{{"participants", inCall}}));

        storeAccount();
        // Logged in to the hub as in an earlier run.
        QVERIFY(logIn(7));
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        QJsonObject roomJson = FakeChatHub::roomJson(roomId, QStringLiteral("営業部"));
        roomJson.insert("has_phone_number", true);
        auto *room = new ChatRoomScreen(ChatRoom::fromJson(roomJson));
        auto pushed = AppStartup::root()->navigator()->push(room);
        auto *banner = room->findChild<CallingBanner *>();
        QVERIFY(banner);
        QTRY_VERIFY(banner->isVisible() && banner->participants().size() == 2);
        QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());

        QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                 sippWaitMs),
                 qPrintable(conference.report()));
        const QString invite = conference.received("INVITE ").value(0);
        qInfo().noquote() << "sipp received:" << invite.section('\n', 0, 0).trimmed();
        QVERIFY2(invite.startsWith("INVITE sip:" + number + "@127.0.0.1"), qPrintable(invite));
        // A second past the answer the snapshot still names the asking room, so that room's
        // answer timeout or failed-call event can end the call.
        QVERIFY(QTest::qWaitFor([] {
            const std::optional<RoomCallSnapshot> call = RoomCallUiState::notifier().value();
            return call && call->connected && call->seconds >= 1;
        }));
        QCOMPARE(RoomCallUiState::notifier().value()->roomName, QStringLiteral("営業部"));
        QCOMPARE(RoomCallUiState::notifier().value()->roomId, std::optional<qint64>(roomId));
        QVERIFY(RoomCallUiState::hangUpRoom(roomId));
        QVERIFY2(QTest::qWaitFor([&] { return conference.waitForFinished(0); }, sippWaitMs),
                 qPrintable(conference.report()));
        QCOMPARE(conference.exitCode(), 0);
        QTRY_VERIFY(!RoomCallUiState::notifier().value().has_value());
        QVERIFY(idleAgain());
    }

    void startsWithoutTheEngineModule()
    {
        storeAccount();
        // The module renamed away: the app starts, says once why the phone cannot register, and
        // the rest of it works.
        QTemporaryDir empty;
        const QByteArray built = qgetenv(SipEngineModule::pathVariable);
        const QString missing = empty.filePath("libtamsel_sip_engine.so");
        qputenv(SipEngineModule::pathVariable, missing.toUtf8());
        const auto restore = qScopeGuard([&] { qputenv(SipEngineModule::pathVariable, built); });
        installDefaultSipEngine();
        QCOMPARE(AppStartup::prepare(*static_cast<TamselApplication *>(qApp)), 0);
        const QString unavailable = "sip engine: module unavailable: " + missing;
        QVERIFY(QTest::qWaitFor([&] { return logText().contains(unavailable); },
                                registrationWaitMs));
        // The phone's own engine steps fail as any engine failure does.
        QVERIFY(QTest::qWaitFor(
                [&] { return logText().contains("ERROR PlatformException(MODULE_UNAVAILABLE"); },
                registrationWaitMs));
        QVERIFY(AppStartup::root()->isVisible());
        QVERIFY(phone());
        QVERIFY(!registered());
        QCOMPARE(logText().count(unavailable), 1);
    }
};

TAMSEL_TEST(PhoneEndToEndTest)
#include "phone_end_to_end_test.moc"
