#include "peer_scenarios.h"
#include "support/app_message_probe.h"
#include "support/kamailio_account.h"
#include "support/kamailio_server.h"
#include "support/screenshot.h"
#include "support/sipp_peer.h"
#include "support/started_app_fixture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/call_history_repository.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/screens/sip_home_screen.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

constexpr int registrationWaitMs = 15000;
constexpr int sippWaitMs = 20000;
// A caller is told busy within this, on the wire.
constexpr qint64 busyAnswerMs = 1000;
// How long the phone is given to act on a request it should not act on: far longer than the
// stack takes to send an INVITE for a REFER it accepts (some 10 ms).
constexpr int refusalSettleMs = 1000;

// How the phone's call stands when the far end or a caller sends something.
enum class FirstCall { placed, answered, ringing, held };

// What arrives during it.
enum class Arrival {
    // Callers through the registrar, each refused as busy.
    callers,
    // A caller who sends CANCEL right after the INVITE.
    cancellingCaller,
    // A second call from the address the current call talks to.
    sameCaller,
    // The far end of the call asks the phone to call someone else (REFER in the dialog); for
    // a placed call the user then transfers the call the phone's own way.
    referInTheDialog,
    // Someone asks the phone, outside any dialog, to call someone (REFER through the
    // registrar).
    referOutsideADialog,
};

struct Caller
{
    QString from;   // the From header: display name and address
    QString name;   // as the banner shows it
    QString number; // as the call history keeps it
};

const Caller sato{QStringLiteral("\"Sato\" <sip:0312345678@127.0.0.1>"), QStringLiteral("Sato"),
                  QStringLiteral("0312345678")};
const Caller suzuki{QStringLiteral("\"Suzuki\" <sip:0398765432@127.0.0.1>"),
                    QStringLiteral("Suzuki"), QStringLiteral("0398765432")};

// What the call card says: the peer and the call's state without its clock ("通話中").
struct CallCard
{
    QString peer;
    QString status;
    bool operator==(const CallCard &) const = default;
};

} // namespace

Q_DECLARE_METATYPE(FirstCall)
Q_DECLARE_METATYPE(Arrival)

using StartedApp::clickCallButton;
using StartedApp::logText;
using StartedApp::phone;
using StartedApp::registered;

// What others send while the phone has a call, against kamailio with sipp as the far ends: a
// caller hears busy at once and is shown as missed; a request to call someone else (REFER),
// from the call's far end or from anyone outside a dialog, is declined, and nothing is dialled.
// Either way the call and the screen stay as they were, and the call's own controls (hold,
// the phone's own transfer, hang-up) go on working.
class PhoneDuringACallEndToEndTest : public QObject, StartedAppFixture
{
    Q_OBJECT

private:
    QWidget *keyboard() const { return phone()->findChild<QWidget *>("DialerKeyboardFocus"); }

    CallCard callCard() const
    {
        auto *card = phone()->findChild<QWidget *>("ActiveCallCard");
        if (!card || !card->isVisible())
            return {};
        auto *status = card->findChild<QLabel *>("CallCardStatus");
        static const QRegularExpression clock(QStringLiteral("\\s*\\d+:\\d+$"));
        return {card->findChild<ElidedLabel *>("CallCardPeer")->fullText(),
                status->text().remove(clock)};
    }

    // Logs in to the hub (a TCP account is usable only then).
    [[nodiscard]] bool logIn()
    {
        const QJsonObject user{{"id", 61}, {"name", "佐藤"}, {"email", "a@example.test"}};
        _hub.enqueue(
                "POST", "/api/auth/verify-otp",
                FakeHub::Response::json(200, QJsonObject{{"token", "tok-61"}, {"user", user}}));
        return runTask(AuthService::verifyOtp("a@example.test", "123456"));
    }

    // A sipp peer through the registrar, over the row's transport.
    std::unique_ptr<SippPeer> peer(const QString &scenarioFile, const QString &transport) const
    {
        auto created = std::make_unique<SippPeer>(scenarioFile);
        if (transport == "TCP")
            created->addArguments({"-t", "t1"});
        return created;
    }

    // Sets the first call up as the row wants it; the far end, or null with the test failed.
    std::unique_ptr<SippPeer> startFirstCall(FirstCall first, Arrival arrival,
                                             const QString &referTo)
    {
        const bool refer = arrival == Arrival::referInTheDialog;
        std::unique_ptr<SippPeer> far;
        if (first == FirstCall::placed || first == FirstCall::held) {
            far = std::make_unique<SippPeer>(
                    refer ? phoneScenario("answer_refer_elsewhere.xml")
                          : scenario(first == FirstCall::held ? "answer_hold.xml" : "answer.xml"));
            far->addArguments({"-key", "refer_to", referTo});
            if (!far->startServer()) {
                QTest::qFail(qPrintable(far->problem()), __FILE__, __LINE__);
                return nullptr;
            }
            QTest::keyClicks(keyboard(), KamailioServer::numberForPort(far->sipPort()));
            QTest::keyClick(keyboard(), Qt::Key_Return);
        } else {
            far = std::make_unique<SippPeer>(refer ? phoneScenario("call_in_refer_elsewhere.xml")
                                                   : scenario("call_in.xml"));
            far->addArguments({"-key", "refer_to", referTo});
            if (!far->startClient("127.0.0.1", _server->sipPort(), "alice")) {
                QTest::qFail(qPrintable(far->problem()), __FILE__, __LINE__);
                return nullptr;
            }
            if (!QTest::qWaitFor([] { return IncomingCallUiState::notifier().value().has_value(); },
                                 sippWaitMs)) {
                QTest::qFail(qPrintable("no incoming call\n" + far->report()), __FILE__, __LINE__);
                return nullptr;
            }
            if (first == FirstCall::ringing)
                return far;
            QAbstractButton *answer = nullptr;
            for (QAbstractButton *button : AppStartup::root()->findChildren<QAbstractButton *>()) {
                if (button->text() == "応答" && button->isVisible())
                    answer = button;
            }
            if (!answer) {
                QTest::qFail("no answer button", __FILE__, __LINE__);
                return nullptr;
            }
            QTest::mouseClick(answer, Qt::LeftButton);
        }
        if (!QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                             sippWaitMs)) {
            QTest::qFail(qPrintable("the call did not come up\n" + far->report()), __FILE__,
                         __LINE__);
            return nullptr;
        }
        if (first == FirstCall::held) {
            if (!clickCallButton("Hold")
                || !QTest::qWaitFor([] { return phone()->isOnHold(); }, sippWaitMs)) {
                QTest::qFail(qPrintable("not held\n" + far->report()), __FILE__, __LINE__);
                return nullptr;
            }
        }
        return far;
    }

    // A caller through the registrar: refused as busy within busyAnswerMs on the wire.
    void callAndHearBusy(const QString &scenarioFile, const Caller &caller,
                         const QString &transport)
    {
        const std::unique_ptr<SippPeer> calling = peer(scenarioFile, transport);
        calling->addArguments({"-key", "caller", caller.from});
        QVERIFY2(calling->startClient("127.0.0.1", _server->sipPort(), "alice"),
                 qPrintable(calling->problem()));
        // The engine runs on this event loop: keep it turning until the caller is done.
        QVERIFY2(QTest::qWaitFor([&] { return calling->waitForFinished(0); }, sippWaitMs),
                 qPrintable(calling->report()));
        QVERIFY2(calling->exitCode() == 0, qPrintable(calling->report()));
        const qint64 answered = calling->millisecondsToAnswer("INVITE ", "SIP/2.0 48");
        QVERIFY2(answered >= 0 && answered < busyAnswerMs,
                 qPrintable(QStringLiteral("answered after %1 ms\n").arg(answered)
                            + calling->messages().left(4000)));
        // Under a ringing call's overlay the notice waits for the overlay to go.
        if (IncomingCallUiState::notifier().value())
            QVERIFY(!shownAppMessage().contains("不在着信"));
        else
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("不在着信: ") + caller.name);
    }

    // The history's incoming entry of this number has been counted `count` times (none: no
    // entry).
    static bool countedIncoming(const QString &number, int count)
    {
        for (const CallHistoryEntry &entry : runTask(CallHistoryRepository::loadAll())) {
            if (entry.number() == number && entry.direction() == CallDirection::incoming)
                return entry.count() == count;
        }
        return count == 0;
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

    void theCallStaysAsItWas_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<FirstCall>("first");
        QTest::addColumn<Arrival>("arrival");
        QTest::addColumn<QString>("picture"); // the name of the screen's grab, or none
        QTest::newRow("UDP, an answered call, a second caller")
                << "UDP" << FirstCall::answered << Arrival::callers << "phone_busy_during_call";
        QTest::newRow("TCP, a placed call, a second and a third caller")
                << "TCP" << FirstCall::placed << Arrival::callers << "";
        QTest::newRow("UDP, a ringing call, a second caller")
                << "UDP" << FirstCall::ringing << Arrival::callers << "phone_busy_while_ringing";
        QTest::newRow("TCP, a held call, a second caller")
                << "TCP" << FirstCall::held << Arrival::callers << "";
        QTest::newRow("UDP, an answered call, a caller who cancels at once")
                << "UDP" << FirstCall::answered << Arrival::cancellingCaller << "";
        QTest::newRow("TCP, an answered call, the same caller again")
                << "TCP" << FirstCall::answered << Arrival::sameCaller << "";
        QTest::newRow("UDP, a placed call, a REFER from the far end, then the phone's transfer")
                << "UDP" << FirstCall::placed << Arrival::referInTheDialog << "";
        QTest::newRow("TCP, an answered call, a REFER from the far end")
                << "TCP" << FirstCall::answered << Arrival::referInTheDialog
                << "phone_refer_declined";
        QTest::newRow("UDP, a placed call, a REFER outside a dialog")
                << "UDP" << FirstCall::placed << Arrival::referOutsideADialog << "";
    }

    void theCallStaysAsItWas()
    {
        QFETCH(QString, transport);
        QFETCH(FirstCall, first);
        QFETCH(Arrival, arrival);
        QFETCH(QString, picture);
        const SipAccount alice = aliceAtKamailio(*_server, transport);
        storeAccounts({alice}, alice.id());
        if (transport == "TCP")
            QVERIFY(logIn());
        startApp();
        QVERIFY(QTest::qWaitFor([&] { return registered(); }, registrationWaitMs));

        // Where a REFER asks the phone to call: a far end that would answer, through the
        // registrar.
        SippPeer target(scenario("answer.xml"));
        QVERIFY2(target.startServer(), qPrintable(target.problem()));
        const QString targetNumber = KamailioServer::numberForPort(target.sipPort());
        // The registrar serves every row: only what it logs from here on is this row's. A port
        // freed by an earlier row's peer may be the target's now, and that row dialled it.
        const qsizetype registrarLogBefore = _server->log().size();

        const std::unique_ptr<SippPeer> far = startFirstCall(first, arrival, targetNumber);
        if (!far)
            return;
        const CallCard before = callCard();
        const CallState stateBefore = phone()->callState();
        const bool heldBefore = phone()->isOnHold();
        const int invitesToFar = far->received("INVITE ").size();
        const auto ringing = [] {
            const std::optional<IncomingCallSnapshot> shown =
                    IncomingCallUiState::notifier().value();
            return shown ? shown->from : QString();
        };
        const QString ringingBefore = ringing();
        QVERIFY2(!before.peer.isEmpty() || !ringingBefore.isEmpty(), "no call shown");

        switch (arrival) {
        case Arrival::callers:
            callAndHearBusy(phoneScenario("call_in_busy_as.xml"), sato, transport);
            if (first == FirstCall::placed)
                callAndHearBusy(phoneScenario("call_in_busy_as.xml"), suzuki, transport);
            break;
        case Arrival::cancellingCaller:
            callAndHearBusy(phoneScenario("call_in_cancelled_at_once.xml"), sato, transport);
            break;
        case Arrival::sameCaller:
            callAndHearBusy(
                    phoneScenario("call_in_busy_as.xml"),
                    {QStringLiteral("\"Sipp Caller\" <sip:sipp@127.0.0.1:%1>").arg(far->sipPort()),
                     QStringLiteral("Sipp Caller"), QStringLiteral("sipp")},
                    transport);
            break;
        case Arrival::referInTheDialog:
            QVERIFY2(QTest::qWaitFor([&] { return !far->sent("REFER ").isEmpty(); }, sippWaitMs),
                     qPrintable(far->report()));
            break;
        case Arrival::referOutsideADialog: {
            const std::unique_ptr<SippPeer> asking =
                    peer(phoneScenario("refer_outside_a_dialog.xml"), transport);
            asking->addArguments({"-key", "refer_to", targetNumber});
            QVERIFY2(asking->startClient("127.0.0.1", _server->sipPort(), "alice"),
                     qPrintable(asking->problem()));
            QVERIFY2(QTest::qWaitFor([&] { return asking->waitForFinished(0); }, sippWaitMs),
                     qPrintable(asking->report()));
            QVERIFY2(asking->exitCode() == 0, qPrintable(asking->report()));
            break;
        }
        }
        if (QTest::currentTestFailed())
            return;
        if (arrival == Arrival::referInTheDialog || arrival == Arrival::referOutsideADialog) {
            QTRY_VERIFY2_WITH_TIMEOUT(logText().contains(QRegularExpression(
                                              "incoming \"REFER\" from \"[^\"]*\" refused with "
                                              "603: the phone dials only what its user places")),
                                      qPrintable(logText().right(3000)), sippWaitMs);
            if (arrival == Arrival::referInTheDialog)
                QTRY_VERIFY2_WITH_TIMEOUT(!far->received("SIP/2.0 603").isEmpty(),
                                          qPrintable(far->report()), sippWaitMs);
            // Nothing is dialled: no INVITE reaches the registrar for the number asked for, nor
            // the far end that would answer it; and the far end's call is not held for it.
            QTest::qWait(refusalSettleMs);
            const QString registrarLog = _server->log().mid(registrarLogBefore);
            QVERIFY2(!registrarLog.contains("request INVITE sip:" + targetNumber + "@"),
                     qPrintable(registrarLog.right(3000)));
            QVERIFY(target.received("INVITE ").isEmpty());
            QCOMPARE(far->received("INVITE ").size(), invitesToFar);
            QCOMPARE(logText().count("event: IncomingCallEvent"),
                     first == FirstCall::placed ? 0 : 1);
        } else {
            // Calls missed meanwhile: counted once each, the answered caller's entry apart. The
            // caller hears its 486 before the phone's history has stored the call it refused.
            const bool sameNumber = arrival == Arrival::sameCaller;
            QTRY_VERIFY_WITH_TIMEOUT(
                    countedIncoming(sameNumber ? "sipp" : sato.number, sameNumber ? 2 : 1),
                    sippWaitMs);
            QVERIFY(countedIncoming(suzuki.number, first == FirstCall::placed ? 1 : 0));
        }
        QCOMPARE(toString(phone()->callState()), toString(stateBefore));
        QCOMPARE(phone()->isOnHold(), heldBefore);
        QCOMPARE(callCard(), before);
        QCOMPARE(ringing(), ringingBefore);
        if (!picture.isEmpty()) {
            QTest::qWait(300); // a banner slides in over 220 ms
            QVERIFY(!saveScreenshot(AppStartup::root(), picture).isEmpty());
        }

        // The call's own controls still work, then the call ends as the user ends it.
        if (first == FirstCall::ringing) {
            QVERIFY(IncomingCallUiState::answer());
            QVERIFY2(QTest::qWaitFor([&] { return phone()->callState() == CallState::confirmed; },
                                     sippWaitMs),
                     qPrintable(far->report()));
            QTRY_COMPARE(shownAppMessage(), QStringLiteral("不在着信: ") + sato.name);
        }
        if (first == FirstCall::held) {
            QVERIFY(clickCallButton("Resume"));
            QTRY_VERIFY2_WITH_TIMEOUT(!phone()->isOnHold(), qPrintable(far->report()), sippWaitMs);
        }
        if (arrival == Arrival::referInTheDialog && first == FirstCall::placed) {
            // The phone's own blind transfer: held, then the far end gets the phone's REFER.
            QVERIFY(clickCallButton("Transfer"));
            QLineEdit *field = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                field = AppStartup::root()->findChild<QLineEdit *>("TransferDestination");
                return field && field->isVisible();
            }));
            QTRY_VERIFY2_WITH_TIMEOUT(far->received("ACK ").size() == 2, qPrintable(far->report()),
                                      sippWaitMs);
            QTest::keyClicks(field, "201");
            QTest::keyClick(field, Qt::Key_Return);
            QTRY_VERIFY2_WITH_TIMEOUT(far->received("REFER ").size() == 1,
                                      qPrintable(far->report()), sippWaitMs);
            QVERIFY2(far->received("REFER ").first().contains(
                             QRegularExpression("Refer-To: <?sip:201@127\\.0\\.0\\.1")),
                     qPrintable(far->received("REFER ").first()));
        } else {
            QVERIFY(clickCallButton("Hang up"));
        }
        QVERIFY2(QTest::qWaitFor([&] { return far->waitForFinished(0); }, sippWaitMs),
                 qPrintable(far->report()));
        QVERIFY2(far->exitCode() == 0, qPrintable(far->report()));
        QVERIFY(target.received("INVITE ").isEmpty());
    }
};

TAMSEL_TEST(PhoneDuringACallEndToEndTest)
#include "phone_during_a_call_end_to_end_test.moc"
