/*
 * Drives the SIP home screen through a PhoneFixture with a scripted engine and a fake hub, and
 * checks how outgoing calls are placed and how the in-call controls behave. Two test classes share
 * a few helpers in an anonymous namespace: a canned caller-id prefix list, an org extension
 * account, a mouse-driven drop-down picker, a probe over the window's in-app dialog, and a step
 * that answers a call and fills in the transfer dialog. Each test builds its own fixture, usually
 * stores accounts, starts the screen in the phone or chat flavour, and marks it registered before
 * dialling, because an unregistered screen refuses calls. Assertions read the engine's recorded
 * invocations, the fixture log, the call-history repository, shown app messages and the shared
 * UI-state notifiers.
 */
#include "phone_fixture.h"
#include "support/app_dialog_probe.h"
#include "support/double_click.h"
#include "support/fake_chat_hub.h"
#include "support/test_registry.h"

#include "sip/call_history_repository.h"
#include "sip/outgoing_call_request.h"
#include "sip/room_call_ui_state.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyleHints>
#include <QToolButton>

using namespace PhoneTest;

namespace {

// Hub endpoint the screen queries for caller-id prefixes; tests register prefixList() as its
// default GET answer before starting the screen, so the first fetch already gets the list.
const QString prefixPath = QStringLiteral("/api/me/organization/callerid-prefixes");

// Two prefixes in sort order: the first has an emoji and no group, the second has group_id 7 and
// no emoji. The first test expects the first one labelled with its own emoji and the second one
// labelled with a telephone-receiver emoji, so an entry without an emoji still gets one.
FakeHub::Response prefixList()
{
    return FakeHub::Response::json(200,
                                   QJsonObject{{"prefixes",
                                                QJsonArray{QJsonObject{{"id", 1},
                                                                       {"prefix", "184"},
                                                                       {"name", "非通知"},
                                                                       {"emoji", "🙈"},
                                                                       {"sort_order", 1}},
                                                           QJsonObject{{"id", 2},
                                                                       {"prefix", "0037"},
                                                                       {"name", "大阪支店"},
                                                                       {"group_id", 7},
                                                                       {"sort_order", 2}}}}});
}

SipAccount extension()
{
    // An org-origin account with id org1 over UDP. Tests that store it next to a1, with a1 as the
    // selected account, see room calls leave on org1 while plain calls use the default.
    return account("org1", "内線", "UDP", AccountOrigin::org, true);
}

// Picks the entry of a drop-down with the mouse, as a user does.
bool choose(QComboBox *box, const QString &text)
{
    // MatchContains lets a caller pass only the name: "非通知" finds the label "🙈 非通知", which starts
    // with the emoji.
    const int index = box->findText(text, Qt::MatchContains);
    // Returns without opening the popup when nothing matches, so the caller's QVERIFY fails
    // instead of clicking some other row.
    if (index < 0)
        return false;
    box->showPopup();
    QAbstractItemView *view = box->view();
    // The click goes to the centre of the row inside the popup's viewport, so the selection passes
    // through the view's mouse handling as a user's click would, not through setCurrentIndex.
    const QRect item = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    // Success means the popup closed within 2000 ms after the click; if it stays open, false is
    // returned.
    return QTest::qWaitFor([&] { return !view->isVisible(); }, 2000);
}

// The in-window dialog of the fixture's window.
struct DialogProbe
{
    // Keeps only the fixture's host widget pointer, so a probe must not outlive its fixture. Each
    // accessor looks the dialog up again, so one probe can be made before the dialog opens and
    // used again after it closes.
    explicit DialogProbe(const PhoneFixture &f) : host(f.host.get()) { }
    bool open() const { return openAppDialog(host) != nullptr; }
    AppDialog *widget() const { return openAppDialog(host); }
    QString title() const { return appDialogTitle(widget()); }
    QString text() const { return appDialogText(widget()); }
    // nodiscard so that a press whose button label was not found cannot be ignored by mistake.
    [[nodiscard]] bool press(const QString &label) const
    {
        return pressAppDialogButton(host, label);
    }
    QWidget *host;
};

// On a call that has just been answered, opens the transfer dialog, types `typed` into it and
// presses `button`.
[[nodiscard]] bool answerTransferDialog(PhoneFixture &f, const QString &typed,
                                        const QString &button)
{
    // A CONFIRMED event alone gives the screen an answered call, which puts the Transfer button on
    // the call card.
    f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
    if (!f.click("Transfer"))
        return false;
    const DialogProbe dialog(f);
    // The dialog opens asynchronously after the click, so the helper waits for it before typing.
    if (!QTest::qWaitFor([&] { return dialog.open(); }))
        return false;
    // The field is found by its object name, TransferDestination, so renaming that widget breaks
    // every transfer test.
    QTest::keyClicks(dialog.widget()->findChild<QLineEdit *>("TransferDestination"), typed);
    // Reports only whether the button was pressed; what the transfer then does is for the caller
    // to check.
    return dialog.press(button);
}

} // namespace

// Covers how calls leave the screen: caller-id prefixes, room and conference calls in the chat
// flavour, refusals when unregistered or busy, engine failures and retries, and extra presses
// while a call is still being placed.
class SIPHomeScreenPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prefixGoesInFrontAndHistoryKeepsTheBareNumber()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        // The default is set before start() so that the prefix fetch made at startup gets the
        // list.
        f.hub.setDefault("GET", prefixPath, prefixList());
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        auto *box = f.screen->findChild<QComboBox *>("PrefixBox");
        // The prefixes arrive asynchronously; 3 is the "none" entry plus the two prefixes from
        // prefixList().
        QTRY_COMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QStringLiteral("なし"));
        // The "none" entry carries -1 as its data, which cannot match a real prefix id (1 and 2
        // here).
        QCOMPARE(box->itemData(0).toLongLong(), -1);
        QCOMPARE(box->itemText(1), QStringLiteral("🙈 非通知"));
        QCOMPARE(box->itemText(2), QStringLiteral("📞 大阪支店"));
        // Nothing is filtered on the client: visible=2/2, the account has no group, and the groups
        // list holds null for the first prefix and 7 for the second.
        QVERIFY(f.log.contains("caller-id-prefix: 全件表示（絞り込みは hub 側・#2635） visible=2/2 "
                               "accountGroup=null groups=[null, 7]"));
        QVERIFY(choose(box, "非通知"));
        QCOMPARE(f.screen->selectedPrefix()->prefix(), QStringLiteral("184"));

        f.type("0312345678");
        f.press(Qt::Key_Return);
        QVERIFY(f.waitForCount("call", 1));
        // The prefix goes in front of the typed number: "184" + "0312345678" = "1840312345678".
        QCOMPARE(f.last("call").value("destination").toString(), QStringLiteral("1840312345678"));
        // With only one stored account no accountId is sent, and the log names the default
        // account; the log masks the number to its last three digits.
        QVERIFY(!f.last("call").contains("accountId"));
        QVERIFY(f.log.contains("handleCall: dest=…678 isRoom=false accountId=default"));
        // The history write is asynchronous, hence the retrying compare. It stores the number as
        // typed, without the prefix.
        QTRY_COMPARE(runTask(CallHistoryRepository::loadAll()).size(), 1);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).first().number(),
                 QStringLiteral("0312345678"));
        // The screen's history number also shows the bare number.
        QCOMPARE(f.screen->historyNumber(), QStringLiteral("0312345678"));

        // The selection stays for later calls; "なし" clears it.
        QVERIFY(choose(box, "なし"));
        QVERIFY(!f.screen->selectedPrefix());
    }

    void prefixNeverPrecedesRoutedNumbers_data()
    {
        // Three routed targets: a number typed with the *812# direct-dial route, the same string
        // sent as a room call, and a conference number.
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("conference");
        QTest::newRow("direct dial typed") << "*812#0312345678" << false << false;
        QTest::newRow("room call") << "*812#0312345678" << true << false;
        QTest::newRow("conference") << "9012" << true << true;
    }

    // Even with a prefix selected, each routed request must reach the engine unchanged.
    void prefixNeverPrecedesRoutedNumbers()
    {
        QFETCH(QString, number);
        QFETCH(bool, room);
        QFETCH(bool, conference);
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        f.hub.setDefault("GET", prefixPath, prefixList());
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        auto *box = f.screen->findChild<QComboBox *>("PrefixBox");
        QTRY_COMPARE(box->count(), 3);
        QVERIFY(choose(box, "非通知"));
        OutgoingCallTarget target;
        target.number = number;
        target.name = QStringLiteral("営業部");
        target.isRoomCall = room;
        target.isConferenceCall = conference;
        // The request goes through OutgoingCallRequest, the path directory and room screens use,
        // not through the dial pad.
        OutgoingCallRequest::request(target);
        QVERIFY(f.waitForCount("call", 1));
        QCOMPARE(f.last("call").value("destination").toString(), number);
        // The pending request is consumed: the notifier holds no value once the call is placed.
        QVERIFY(!OutgoingCallRequest::notifier().value());
    }

    void notRegisteredRefusesEveryCall_data()
    {
        // The two rows differ only in flavour; each log line names the chat flag, a registration
        // state of none and tamselSip=false.
        QTest::addColumn<bool>("chat");
        QTest::addColumn<QString>("line");
        QTest::newRow("phone") << false
                               << "handleCall: abort — not registered (chat=false regState=none "
                                  "tamselSip=false)";
        QTest::newRow("chat") << true
                              << "handleCall: abort — not registered (chat=true regState=none "
                                 "tamselSip=false)";
    }

    void notRegisteredRefusesEveryCall()
    {
        QFETCH(bool, chat);
        QFETCH(QString, line);
        PhoneFixture f;
        // start(!chat) means start(false) runs the chat flavour, as the chat=true row's log line
        // shows. registered() is never called, so both rows stay unregistered.
        QVERIFY(f.start(!chat));
        // The spy is attached before the request so that a refusal emitted synchronously is still
        // counted.
        QSignalSpy refused(f.screen, &SIPHomeScreen::outgoingCallRefused);
        OutgoingCallTarget target;
        target.number = QStringLiteral("201");
        target.name = QStringLiteral("山田");
        target.isRoomCall = true;
        OutgoingCallRequest::request(target);
        QVERIFY(f.log.contains(line));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("SIPサーバーに登録されていません"));
        // The refusal comes before any engine call.
        QCOMPARE(f.engine.count("call"), 0);
        // A room's request leaves the dial pad as it was and hands the user back to the room.
        QCOMPARE(f.screen->dialNumber(), QString());
        // Exactly one refusal signal per request.
        QCOMPARE(refused.size(), 1);
    }

    void chatFlavourRoomDialsThroughTheExtension()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        // FakeChatHub answers chat endpoints on the fixture's hub; serveAccount and serveRoom(12)
        // give the screen an account and room 12 to call from.
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(12);
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(false));
        // The room list loads asynchronously; once it has loaded, room 12 is preselected as the
        // room to call from.
        QTRY_COMPARE(f.screen->numberedRooms().size(), 2);
        QCOMPARE(f.screen->fromRoom()->id(), 12);
        // In the chat flavour with rooms loaded, the CallFromBox is shown with the room's name.
        auto *from = f.screen->findChild<QComboBox *>("CallFromBox");
        QVERIFY(from->isVisible());
        QCOMPARE(from->currentText(), QStringLiteral("営業部"));

        f.type("0312345678");
        QVERIFY(f.click("Call"));
        QVERIFY(f.waitForCount("call", 1));
        // The room call goes out as the typed number behind the *812# route, on the org1 extension
        // rather than the selected a1 account.
        QCOMPARE(f.last("call").value("destination").toString(), QStringLiteral("*812#0312345678"));
        QCOMPARE(f.last("call").value("accountId").toString(), QStringLiteral("org1"));
        // One probe of room 12's telephony endpoint succeeded, so the screen used direct dial and
        // never posted a placeCall request.
        QCOMPARE(chat.seen(FakeChatHub::telephony(12)).size(), 1);
        QCOMPARE(chat.seen(FakeChatHub::placeCall(12)).size(), 0);
        QVERIFY(f.log.contains("startRoomOutbound: direct dial mode → roomId=12 to=…678"));
        QVERIFY(f.log.contains("handleCall: room call result ok=true"));
        // The display keeps the typed number; room calls are not recorded.
        QCOMPARE(f.screen->displayDestination(), QStringLiteral("0312345678"));
        QCOMPARE(f.screen->findChild<QLabel *>("NumberText")->text(), QStringLiteral("0312345678"));
        QVERIFY(f.screen->currentIsRoomCall());
        // The pause gives an asynchronous history write time to happen before the check that
        // nothing was recorded.
        QTest::qWait(50);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).size(), 0);
    }

    void failedTelephonyProbeAsksTheHubThenJoinsTheConference()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(12);
        // Room 12's telephony probe now answers 500, so direct dial cannot be used and the screen
        // falls back to asking the hub.
        chat.setDefault(FakeChatHub::telephony(12),
                        FakeHub::Response::json(500, QJsonObject{{"message", "error"}}));
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(false));
        QTRY_COMPARE(f.screen->numberedRooms().size(), 2);
        f.type("0312345678");
        // Key_Enter places the call as Return does in the other tests.
        f.press(Qt::Key_Enter);
        QVERIFY(f.waitForCount("call", 1));
        // The fallback posts placeCall with the typed number as "to". It then dials 9012, the
        // conference target, on org1.
        const QList<FakeHub::Request> posted = chat.seen(FakeChatHub::placeCall(12));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().json().value("to").toString(), QStringLiteral("0312345678"));
        QCOMPARE(f.last("call").value("destination").toString(), QStringLiteral("9012"));
        QCOMPARE(f.last("call").value("accountId").toString(), QStringLiteral("org1"));
        QVERIFY(f.log.contains("startRoomOutbound: placeRoomCall OK"));
        QVERIFY(f.log.contains("startRoomOutbound: fetchCallTarget OK (conf present)"));
        // A conference join publishes RoomCallUiState with the room's name, not yet connected, and
        // with a hang-up hook set.
        QVERIFY(RoomCallUiState::notifier().value());
        QCOMPARE(RoomCallUiState::notifier().value()->roomName, QStringLiteral("営業部"));
        QVERIFY(!RoomCallUiState::notifier().value()->connected);
        QVERIFY(RoomCallUiState::onHangUp);
    }

    void roomOutboundNeedsADomesticNumber()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        chat.serveAccount();
        chat.serveRoom(12);
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(false));
        QTRY_COMPARE(f.screen->numberedRooms().size(), 2);
        // "201" does not start with 0, so the room call is refused before any telephony probe of
        // the room.
        f.type("201");
        f.press(Qt::Key_Return);
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("0 から始まる電話番号を入力してください"));
        QCOMPARE(chat.seen(FakeChatHub::telephony(12)).size(), 0);
    }

    void roomListLoadsAgainAfterAFailure()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        // The room list request fails with 500, so the screen starts without numbered rooms.
        chat.answer(FakeChatHub::rooms(), FakeHub::Response::json(500, QJsonObject()));
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(false));
        QTRY_COMPARE(chat.seen(FakeChatHub::rooms()).size(), 1);
        f.type("0312345678");
        f.press(Qt::Key_Return);
        // With no rooms loaded, a call from the dial pad is refused with a message instead of
        // being placed.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("発信できる電話番号付きのルームがありません"));

        chat.serveAccount();
        // Reporting the network as lost and then back on wifi makes the screen load the rooms
        // again; serveAccount above lets that load succeed.
        f.network->report({"none"});
        f.network->report({"wifi"});
        QTRY_COMPARE(f.screen->numberedRooms().size(), 2);
        // Loaded once it worked: activation asks no more.
        f.screen->setActive(false);
        f.screen->setActive(true);
        QTest::qWait(50);
        // Two loads in all, the failed one and the reload; toggling setActive after a successful
        // load adds no third.
        QCOMPARE(chat.seen(FakeChatHub::rooms()).size(), 2);
    }

    // A regain while the failing load is still on its way is not lost with it.
    void aRegainDuringAFailingRoomLoadLoadsAgain()
    {
        PhoneFixture f;
        QVERIFY(f.logIn(3));
        FakeChatHub chat(f.hub);
        chat.answer(FakeChatHub::rooms(),
                    FakeHub::Response::json(500, QJsonObject()).withDelay(300));
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(false));
        QTRY_COMPARE(chat.seen(FakeChatHub::rooms()).size(), 1);
        chat.serveAccount();
        f.network->report({"none"});
        f.network->report({"wifi"});
        QTRY_COMPARE(f.screen->numberedRooms().size(), 2);
        // The regain that came in during the failing load still causes a second load.
        QCOMPARE(chat.seen(FakeChatHub::rooms()).size(), 2);
    }

    void extensionRetriesOnlyOnUnsupportedTransport_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("banner");
        // Only the unsupported-transport error is retried, up to 4 attempts; any other error stops
        // after 1. The "other" banner is only the prefix, which the test matches with startsWith
        // because the error text follows it.
        QTest::newRow("transport") << "PJSIP_EUNSUPTRANSPORT" << 4
                                   << "内線が未登録のため発信できませんでした。少し待って再度お試し"
                                      "ください。";
        QTest::newRow("other") << "486 Busy Here" << 1 << "発信に失敗しました: ";
    }

    void extensionRetriesOnlyOnUnsupportedTransport()
    {
        QFETCH(QString, error);
        QFETCH(int, attempts);
        QFETCH(QString, banner);
        PhoneFixture f;
        // Every call attempt fails with the row's error, including retries.
        f.engine.fail("call", "CALL", error);
        f.store({account("a1", "受付"), extension()}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        OutgoingCallTarget target;
        target.number = QStringLiteral("9012");
        target.name = QStringLiteral("営業部");
        target.isRoomCall = true;
        target.isConferenceCall = true;
        OutgoingCallRequest::request(target);
        QVERIFY(f.waitForLog("handleCall: room call result ok=false"));
        // The call and registerAccount counts are equal: one registration per attempt.
        QCOMPARE(f.engine.count("call"), attempts);
        QCOMPARE(f.engine.count("registerAccount"), attempts);
        // The log counts attempts out of 4 even when the error is not retried and only one attempt
        // is made.
        QVERIFY(f.log.contains("room call attempt 1/4 failed: "));
        QTRY_VERIFY(shownAppMessage().startsWith(banner));
        // A failed room call leaves no room call state behind and the screen is not in a room
        // call.
        QVERIFY(!RoomCallUiState::notifier().value());
        QVERIFY(!f.screen->currentIsRoomCall());
    }

    void requestsDuringACallAreDropped()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // After ENDED the call state is ended, not none, and that still counts as a call in
        // progress for requests.
        f.engine.emitEvent(callEvent("ENDED", "Call ended"));
        OutgoingCallTarget target;
        target.number = QStringLiteral("202");
        target.name = QStringLiteral("佐藤");
        OutgoingCallRequest::request(target);
        QVERIFY(f.log.contains("onOutgoingCallRequested: dropped (call in progress "
                               "state=CallState.ended)"));
        // The dropped request is still consumed, so it does not fire later.
        QVERIFY(!OutgoingCallRequest::notifier().value());
        QCOMPARE(f.engine.count("call"), 0);
    }

    void chatFlavourDirectoryCallOnlyFillsTheDialPad()
    {
        PhoneFixture f;
        // Chat flavour; no registration is needed because the request never reaches the engine.
        QVERIFY(f.start(false));
        OutgoingCallTarget target;
        target.number = QStringLiteral("0312345678");
        target.name = QStringLiteral("本社受付");
        OutgoingCallRequest::request(target);
        QVERIFY(f.log.contains(
                "onOutgoingCallRequested: prefill to dialpad (chat flavor, non-room)"));
        // A directory entry that is not a room call only fills the dial pad and leaves the user to
        // press Call.
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("0312345678"));
        QCOMPARE(f.engine.count("call"), 0);
    }

    // A double click on the call button, then Enter, while the engine is still placing the
    // first call: one call, no "発信に失敗しました" for the presses that followed. A directory
    // request in that time is dropped like one during a call.
    void morePressesWhileACallIsPlacedPlaceNothing()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        f.type("0312345678");
        // hold("call") keeps the engine's call unresolved until release(), so the screen stays in
        // its placing phase.
        f.engine.hold("call");
        QAbstractButton *call = f.callButton("Call");
        QVERIFY(call);
        // Both clicks of the double click reach the button, but only one call is made.
        doubleClickAsUser(call);
        QVERIFY(f.waitForCount("call", 1));
        // Return while still placing makes no second call, and the directory request below is
        // dropped as during a call.
        f.press(Qt::Key_Return);
        OutgoingCallTarget target;
        target.number = QStringLiteral("202");
        target.name = QStringLiteral("佐藤");
        OutgoingCallRequest::request(target);
        QVERIFY(f.log.contains("onOutgoingCallRequested: dropped"));
        QVERIFY(f.waitForCount("call", 1));
        // The pause gives any extra presses time to reach the engine before the count is checked.
        QTest::qWait(50);
        QCOMPARE(f.engine.count("call"), 1);
        // Once the engine answers, the call is recorded, and the presses that were swallowed leave
        // no failure log or banner.
        f.engine.release("call");
        QTRY_COMPARE(f.screen->historyNumber(), QStringLiteral("0312345678"));
        QCOMPARE(f.engine.count("call"), 1);
        QVERIFY(!f.log.contains("call failed: "));
        QCOMPARE(shownAppMessage(), QString());
        // Accepted, not yet reported by the engine: still being placed.
        f.press(Qt::Key_Return);
        QCOMPARE(f.engine.count("call"), 1);

        // The engine reports the call and the hang-up button takes the call button's place:
        // the second press of a double click landing on it does not end the call; a press
        // after the double-click interval does.
        QStyleHints *hints = QGuiApplication::styleHints();
        // The double-click interval is global, so it is saved and restored by a scope guard even
        // if a check fails and the test returns early.
        const int interval = hints->mouseDoubleClickInterval();
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        // With a 60-second interval, the next click counts as the second press of a double click.
        hints->setMouseDoubleClickInterval(60000);
        // CALLING tells the screen the call is under way, and the hang-up button replaces the call
        // button.
        f.engine.emitEvent(callEvent("CALLING", "Calling"));
        QVERIFY(f.click("Hang up"));
        // Processing pending events lets a hang-up queued by that click reach the engine before
        // the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(f.engine.count("hangup"), 0);
        // With an interval of 0, the next click is a fresh press and ends the call.
        hints->setMouseDoubleClickInterval(0);
        QVERIFY(f.click("Hang up"));
        QVERIFY(f.waitForCount("hangup", 1));
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
        f.type("0312345678");
        QVERIFY(f.click("Call"));
        // After the hang-up the screen accepts a new call again: the engine now sees a second one.
        QVERIFY(f.waitForCount("call", 2));
    }

    // The engine refuses a room call that has no extension route, on the default route: the
    // room call leaves nothing behind, as on the extension route.
    void aRefusedRoomCallOnTheDefaultRouteLeavesNoRoomCall_data()
    {
        QTest::addColumn<bool>("conference");
        QTest::newRow("room call") << false;
        QTest::newRow("conference") << true;
    }

    void aRefusedRoomCallOnTheDefaultRouteLeavesNoRoomCall()
    {
        QFETCH(bool, conference);
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        // Only a1 is stored, so the room call uses the default account, and the engine refuses it.
        f.engine.fail("call", "CALL", "Service Unavailable");
        OutgoingCallTarget target;
        target.number = QStringLiteral("9001");
        target.name = QStringLiteral("営業部");
        target.isRoomCall = true;
        target.isConferenceCall = conference;
        // roomId 12 is set so the check below can show no hang-up is kept for that room.
        target.roomId = 12;
        OutgoingCallRequest::request(target);
        QVERIFY(f.waitForLog("call failed: "));
        QVERIFY(f.log.contains("accountId=default"));
        QTRY_VERIFY(shownAppMessage().startsWith("発信に失敗しました: "));
        QVERIFY(!RoomCallUiState::notifier().value());
        QVERIFY(!RoomCallUiState::onHangUp);
        QVERIFY(!RoomCallUiState::hangUpRoom(12));
        QVERIFY(!f.screen->currentIsRoomCall());
        // The next call from the dial pad is a plain one.
        f.engine.answer("call", QVariant());
        // Clears whatever the dial pad holds, one Backspace at a time, so only the typed number is
        // dialled.
        while (!f.screen->dialNumber().isEmpty())
            f.press(Qt::Key_Backspace);
        f.type("0312345678");
        f.press(Qt::Key_Return);
        QVERIFY(f.waitForCount("call", 2));
        // A plain call is recorded in history and sets no room call state.
        QTRY_COMPARE(f.screen->historyNumber(), QStringLiteral("0312345678"));
        QVERIFY(!RoomCallUiState::notifier().value());
    }

    void microphoneFailureOpensItsDialog()
    {
        PhoneFixture f;
        // The error text names a microphone permission failure, and the screen shows a dialog for
        // it instead of a banner.
        f.engine.fail("call", "CALL", "audio device error: microphone permission denied");
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        f.type("201");
        f.press(Qt::Key_Return);
        QVERIFY(f.waitForLog("call failed: "));
        DialogProbe dialog(f);
        QTRY_VERIFY(dialog.open());
        QCOMPARE(dialog.title(), QStringLiteral("マイクを使用できませんでした"));
        // Only the end of the dialog text is matched; the words before it are not checked.
        QVERIFY(dialog.text().contains(" のマイク使用を許可してから、もう一度発信してください。"));
        // Closing the dialog removes it from the window.
        QVERIFY(dialog.press("閉じる"));
        QTRY_VERIFY(!dialog.open());
    }
};

// Covers the controls of a call under way: hold, transfer and its status reports, park and park
// pickup, DTMF from the dial pad, failure banners, answering from other pages and declining.
class SIPHomeScreenInCallTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdAndResumeFollowTheEngine()
    {
        PhoneFixture f;
        // No accounts or registration are needed here: the CONFIRMED event alone gives the screen
        // a call to hold.
        QVERIFY(f.start(true));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QVERIFY(f.click("Hold"));
        QVERIFY(f.waitForCount("setHold", 1));
        // The hold state follows the engine's completion, hence the retrying check.
        QTRY_VERIFY(f.screen->isOnHold());
        QCOMPARE(f.last("setHold").value("hold").toBool(), true);
        // Once on hold the Hold button becomes Resume, which sends setHold with hold=false.
        QTRY_VERIFY(f.callButton("Resume"));
        QVERIFY(f.click("Resume"));
        QTRY_VERIFY(!f.screen->isOnHold());
        QCOMPARE(f.last("setHold").value("hold").toBool(), false);
    }

    void transferDialogSendsTheTrimmedDestination()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QVERIFY(f.click("Transfer"));
        DialogProbe dialog(f);
        QTRY_VERIFY(dialog.open());
        QCOMPARE(dialog.title(), QStringLiteral("転送先"));
        // Opening the transfer dialog already puts the call on hold, before a destination is
        // typed.
        QVERIFY(f.screen->isOnHold());
        auto *field = dialog.widget()->findChild<QLineEdit *>("TransferDestination");
        QCOMPARE(field->placeholderText(), QStringLiteral("転送先の番号 / 内線"));
        QTRY_VERIFY(field->hasFocus());
        // Spaces around the destination are trimmed: " 201 " goes out as "201".
        QTest::keyClicks(field, " 201 ");
        QVERIFY(dialog.press("転送"));
        QVERIFY(f.waitForCount("transfer", 1));
        QCOMPARE(f.last("transfer").value("destination").toString(), QStringLiteral("201"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("201 へ転送しています…"));

        // The far end refuses: the call comes off hold.
        f.engine.emitEvent({{"type", "transferStatus"}, {"code", 486}, {"final", true}});
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("転送に失敗しました (486)"));
        QTRY_VERIFY(!f.screen->isOnHold());
        // Two setHold calls: one to hold when the dialog opened and one to resume after the
        // refusal.
        QCOMPARE(f.engine.count("setHold"), 2);
    }

    void cancelledOrBlankTransferResumes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        // Both rows resume without transferring: a cancel with a number typed, and a transfer
        // press with only spaces.
        QTest::newRow("cancel") << "201"
                                << "キャンセル";
        QTest::newRow("blank") << "   "
                               << "転送";
    }

    void cancelledOrBlankTransferResumes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        PhoneFixture f;
        QVERIFY(f.start(true));
        QVERIFY(answerTransferDialog(f, typed, button));
        QTRY_VERIFY(!f.screen->isOnHold());
        QCOMPARE(f.engine.count("transfer"), 0);
        // The hold on opening and the resume are the only two setHold calls.
        QCOMPARE(f.engine.count("setHold"), 2);
    }

    // What the far end (or the engine) says of a transfer under way is told as it becomes
    // known: a final failure takes the call off hold and says which (a target that never
    // answered, or another failure); the engine's give-up takes it off hold too, saying the
    // transfer may still complete; a success says so and leaves the held call for the engine
    // to end; a final report without a status says the outcome is not known.
    void aTransferStatusIsToldAsItComes_data()
    {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("resumes");
        QTest::addColumn<QString>("note"); // the call card's line afterwards
        // Builds a final transferStatus event for a given SIP code.
        const auto final = [](int code) {
            return QVariantMap{{"type", "transferStatus"}, {"code", code}, {"final", true}};
        };
        QTest::newRow("target did not answer")
                << final(408) << "転送先が応答しませんでした (408)" << true << "";
        QTest::newRow("target unavailable")
                << final(480) << "転送先が応答しませんでした (480)" << true << "";
        QTest::newRow("target busy") << final(486) << "転送に失敗しました (486)" << true << "";
        QTest::newRow("target declined") << final(603) << "転送に失敗しました (603)" << true << "";
        QTest::newRow("done") << final(200) << "201 へ転送しました" << false << "";
        QTest::newRow("no final status")
                << final(0) << "201 への転送の結果を確かめられませんでした" << true << "";
        QTest::newRow("given up on")
                << QVariantMap{{"type", "transferStatus"},
                               {"code", 408},
                               {"final", false},
                               {"gaveUp", true}}
                << "201 が応答しないため通話に戻りました。転送はこのあと完了することもあります"
                << true << "201 への転送の結果を待っています";
    }

    void aTransferStatusIsToldAsItComes()
    {
        QFETCH(QVariantMap, status);
        QFETCH(QString, shown);
        QFETCH(bool, resumes);
        QFETCH(QString, note);
        PhoneFixture f;
        QVERIFY(f.start(true));
        QVERIFY(answerTransferDialog(f, "201", "転送"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("201 へ転送しています…"));
        auto *cardNote = f.screen->findChild<QLabel *>("CallCardNote");
        QVERIFY(cardNote->isVisible());
        QCOMPARE(cardNote->text(), QStringLiteral("201 へ転送しています…"));
        // A provisional, non-final 100 comes first and must not change the message.
        f.engine.emitEvent({{"type", "transferStatus"}, {"code", 100}, {"final", false}});
        f.engine.emitEvent(status);
        QTRY_COMPARE(shownAppMessage(), shown);
        if (resumes) {
            QTRY_VERIFY(!f.screen->isOnHold());
            QCOMPARE(f.last("setHold").value("hold").toBool(), false);
        } else {
            QVERIFY(f.screen->isOnHold());
            // On success the screen does not resume: the only setHold is the one from opening the
            // dialog.
            QCOMPARE(f.engine.count("setHold"), 1);
        }
        // A hidden note counts as empty, so rows with an empty note expect it hidden or blank.
        QCOMPARE(cardNote->isVisible() ? cardNote->text() : QString(), note);
    }

    // While a transfer waits for its target another one is refused before anything reaches
    // the engine; once the engine has given the call back, another may be tried.
    void anotherTransferWaitsForTheGiveUp()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        QVERIFY(answerTransferDialog(f, "201", "転送"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("201 へ転送しています…"));
        // A second Transfer press while the first waits is refused with a message, with no new
        // transfer, no hold and no dialog.
        QVERIFY(f.click("Transfer"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("201 への転送の結果を待っています。次の転送は結果が出てから"
                                    "にしてください"));
        QCOMPARE(f.engine.count("transfer"), 1);
        QCOMPARE(f.engine.count("setHold"), 1);
        QVERIFY(!DialogProbe(f).open());

        // A non-final give-up event takes the call off hold, and after that a new transfer to 202
        // is allowed.
        f.engine.emitEvent(
                {{"type", "transferStatus"}, {"code", 408}, {"final", false}, {"gaveUp", true}});
        QTRY_VERIFY(!f.screen->isOnHold());
        QVERIFY(f.click("Transfer"));
        const DialogProbe dialog(f);
        QTRY_VERIFY(dialog.open());
        QTest::keyClicks(dialog.widget()->findChild<QLineEdit *>("TransferDestination"), "202");
        QVERIFY(dialog.press("転送"));
        QVERIFY(f.waitForCount("transfer", 2));
        QCOMPARE(f.last("transfer").value("destination").toString(), QStringLiteral("202"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("202 へ転送しています…"));
    }

    void parkTransfersTo700AndHangsUp()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        QVERIFY(f.click("Park"));
        QVERIFY(f.waitForCount("hangup", 1));
        // From the first setHold on, the operations are hold, transfer and hang-up, in that order.
        QCOMPARE(f.operations().mid(f.operations().indexOf("setHold")),
                 QStringList({"setHold", "transfer", "hangup"}));
        // Park transfers to slot 700, as the test's name says.
        QCOMPARE(f.last("transfer").value("destination").toString(), QStringLiteral("700"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("パーク保留しました"));
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }

    void parkPickupDialsTheSlotUnrecorded()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        OutgoingCallTarget target;
        target.number = QStringLiteral("701");
        target.name = QStringLiteral("パーク取得");
        // isParkPickup sends the slot number straight to the engine on the default account and
        // records nothing in history.
        target.isParkPickup = true;
        OutgoingCallRequest::request(target);
        QVERIFY(f.waitForCount("call", 1));
        QVERIFY(f.log.contains("onOutgoingCallRequested: park pickup → dial 701"));
        QVERIFY(f.log.contains("handleParkPickup: dial slot=701 accountId=default"));
        QCOMPARE(f.last("call").value("destination").toString(), QStringLiteral("701"));
        QTest::qWait(50);
        QCOMPARE(runTask(CallHistoryRepository::loadAll()).size(), 0);
    }

    void dialPadSendsDtmfDuringTheCall()
    {
        PhoneFixture f;
        f.store({account("a1", "受付")}, "a1");
        QVERIFY(f.start(true));
        f.registered();
        f.type("201");
        f.press(Qt::Key_Return);
        QVERIFY(f.waitForCount("call", 1));
        // While only CALLING, digits still go to the dial pad: "9" makes "2019" and no DTMF is
        // sent.
        f.engine.emitEvent(callEvent("CALLING", "Calling"));
        f.type("9");
        QCOMPARE(f.engine.count("sendDtmf"), 0);
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("2019"));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // Once CONFIRMED, the number display is hidden and typed digits become DTMF.
        QVERIFY(!f.screen->findChild<QWidget *>("NumberDisplay")->isVisible());
        // "5" and "#" are sent and "+" is not; the clicked DialKey, whose accessible name is "1",
        // sends "1", giving 5, # and 1.
        f.type("5#+");
        auto *key = f.screen->findChild<QAbstractButton *>("DialKey");
        QCOMPARE(key->accessibleName(), QStringLiteral("1"));
        QTest::mouseClick(key, Qt::LeftButton);
        QVERIFY(f.waitForCount("sendDtmf", 3));
        QStringList digits;
        for (const auto &sent : f.engine.invocationsOf("sendDtmf"))
            digits.append(sent.arguments.value("digit").toString());
        QCOMPARE(digits, QStringList({"5", "#", "1"}));
        // DTMF leaves the dial number unchanged.
        QCOMPARE(f.screen->dialNumber(), QStringLiteral("2019"));
    }

    void failuresShowTheirPrefix_data()
    {
        // Each row fails one engine method and triggers it with a button; the DTMF row has no
        // button and types a digit instead. The hold rows for Transfer and Park fail the setHold
        // those buttons do first.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("banner");
        QTest::newRow("hold") << "setHold"
                              << "Hold"
                              << "toggle hold failed: "
                              << "保留の切り替えに失敗しました: ";
        QTest::newRow("hold before transfer") << "setHold"
                                              << "Transfer"
                                              << "hold before transfer failed: "
                                              << "保留に失敗しました: ";
        QTest::newRow("hold before park") << "setHold"
                                          << "Park"
                                          << "hold before park failed: "
                                          << "保留に失敗しました: ";
        QTest::newRow("park") << "transfer"
                              << "Park"
                              << "park failed: "
                              << "パーク保留に失敗しました: ";
        QTest::newRow("hang up") << "hangup"
                                 << "Hang up"
                                 << "hangup failed: "
                                 << "通話の切断に失敗しました: ";
        QTest::newRow("dtmf") << "sendDtmf"
                              << ""
                              << "sendDtmf failed: "
                              << "DTMF 送信に失敗しました: ";
    }

    void failuresShowTheirPrefix()
    {
        QFETCH(QString, method);
        QFETCH(QString, button);
        QFETCH(QString, log);
        QFETCH(QString, banner);
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // The banner starts with the row's prefix, followed by the engine's error text.
        f.engine.fail(method, "E", "Request Timeout");
        if (button.isEmpty())
            f.type("3");
        else
            QVERIFY(f.click(button));
        QVERIFY(f.waitForLog(log));
        QTRY_VERIFY(shownAppMessage().startsWith(banner));
    }

    // Answering while the history and a page over it are open goes back to the phone, where
    // the call's controls are; a page that only its own actions may close stays.
    void answeringReturnsToThePhone_data()
    {
        QTest::addColumn<bool>("leavable");
        QTest::newRow("history and a page") << true;
        QTest::newRow("a page that cannot be left") << false;
    }

    void answeringReturnsToThePhone()
    {
        QFETCH(bool, leavable);
        PhoneFixture f;
        QVERIFY(f.start(true));
        // Opens call history on top of the phone screen.
        QTest::mouseClick(f.screen->findChild<QToolButton *>("HistoryButton"), Qt::LeftButton);
        QTRY_COMPARE(f.navigator()->currentWidget()->objectName(),
                     QStringLiteral("CallHistoryScreen"));
        auto *page = new QWidget;
        page->setObjectName("SettingsLikePage");
        Navigator::setLeavable(page, leavable);
        // Stack depth 3 is the phone, the history and this page; leavable decides whether the
        // navigator may pop the page.
        std::shared_ptr<PageResult> pushed = f.push(page);
        QCOMPARE(f.navigator()->depth(), 3);
        f.engine.emitEvent(incomingEvent("\"山田 花子\" <sip:0312345678@pbx.example.jp>"));
        // Answering through the shared incoming-call state sends answer to the engine in both
        // rows.
        QVERIFY(IncomingCallUiState::answer());
        QVERIFY(f.waitForCount("answer", 1));
        // A page that cannot be left keeps the stack as it was, even though the call is answered.
        if (!leavable) {
            QCOMPARE(f.navigator()->depth(), 3);
            QCOMPARE(f.navigator()->currentWidget(), page);
            return;
        }
        // Otherwise the stack returns to the phone screen, and the pushed page reports that it was
        // popped.
        QTRY_COMPARE(f.navigator()->depth(), 1);
        QTRY_VERIFY(pushed->popped);
        QCOMPARE(f.navigator()->currentWidget(), f.screen.data());
        f.engine.emitEvent(callEvent("CONFIRMED", "OK"));
        // After CONFIRMED, each in-call control is present on the phone screen.
        for (const QString &label : {"Hold", "Hang up", "Transfer", "Park"})
            QVERIFY2(f.callButton(label), qPrintable(label));
    }

    void decliningStopsTheRinging()
    {
        PhoneFixture f;
        QVERIFY(f.start(true));
        f.engine.emitEvent(incomingEvent("\"山田 花子\" <sip:0312345678@pbx.example.jp>"));
        // The incoming call starts the ringtone.
        QTRY_VERIFY(RingtonePlayer::isPlaying());
        // No key reaches the dial pad while the call is offered.
        f.type("5");
        QCOMPARE(f.screen->dialNumber(), QString());
        // Hang up during the offer declines the call: the engine gets hangup, the ringtone stops
        // and the incoming state is cleared.
        QVERIFY(f.click("Hang up"));
        QVERIFY(f.waitForCount("hangup", 1));
        QTRY_VERIFY(!RingtonePlayer::isPlaying());
        QVERIFY(!IncomingCallUiState::notifier().value());
        QTRY_COMPARE(toString(f.screen->callState()), toString(CallState::none));
    }
};

// The .moc include after these lines is needed because both Q_OBJECT classes are declared in this
// .cpp file, so their moc output is compiled here.
TAMSEL_TEST(SIPHomeScreenPlacementTest)
TAMSEL_TEST(SIPHomeScreenInCallTest)
#include "sip_home_screen_calls_test.moc"
