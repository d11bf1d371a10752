#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/page_fixture.h"
#include "support/realtime_fixture.h"
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "chat/screens/chat_room_screen.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/message_row_layout.h"
#include "chat/widgets/calling_banner.h"
#include "sip/outgoing_call_request.h"
#include "sip/room_call_ui_state.h"
#include "sip/screens/directory_screen.h"
#include "theme/app_theme.h"
#include "variant/app_variant.h"
#include "widgets/app_dialog.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using std::chrono::milliseconds;

namespace {

using Response = FakeHub::Response;
// roomId is the conversation under test. otherRoomId stands for a call that another room asked
// for, which this screen must leave alone.
constexpr qint64 roomId = 12;
constexpr qint64 otherRoomId = 13;
// The private channel of room 12. open() has it signed and waits for the subscription, and push()
// sends events on it.
const QString channel = QStringLiteral("private-chat.room-12");

// Room JSON from the fake chat hub with has_phone_number set. The flag decides whether the
// call-out action shows and whether numbers in messages can be tapped (see the last test).
QJsonObject numberedRoom(bool hasNumber = true)
{
    QJsonObject json = FakeChatHub::roomJson(roomId, QStringLiteral("営業部"));
    json.insert("has_phone_number", hasNumber);
    return json;
}

// Builds a 200 reply for the participants route, with one object per name under "participants".
// The banner shows these, and theAnswerTimeout expects one name to mean the user is alone and two
// to mean the call was answered.
Response participants(const QStringList &names)
{
    QJsonArray list;
    for (const QString &name : names)
        list.append(QJsonObject{{"name", name}});
    return Response::json(200, QJsonObject{{"participants", list}});
}

// A 200 membership reply for organization 5 with credit used at its cap (30000 of 30000). Only
// `over` varies, and with over=true theCreditDecides expects the call to be blocked and these
// figures to be logged.
Response membership(bool over)
{
    return Response::json(
            200,
            QJsonObject{
                    {"belongs_to_organization", true},
                    {"organization", QJsonObject{{"id", 5}, {"name", "株式会社サンプル"}}},
                    {"credit",
                     QJsonObject{
                             {"over", over}, {"near", true}, {"used", 30000}, {"cap", 30000}}}});
}

// The phone screen's side of a call request, as far as the conversation sees it: it takes a
// request while no call is up and drops it otherwise; a conference call it takes publishes its
// snapshot (with the asking room's id) and its hang-up action.
class StandInPhoneScreen : public QObject
{
public:
    StandInPhoneScreen()
    {
        connect(&OutgoingCallRequest::notifier(), &ChangeSignal::changed, this,
                &StandInPhoneScreen::_onRequest);
    }
    ~StandInPhoneScreen() override
    {
        RoomCallUiState::onHangUp = nullptr;
        RoomCallUiState::clear();
    }

    // A conference call that the phone screen has up, asked for by `room` (none: dialled).
    void startCall(const QString &name, std::optional<qint64> room)
    {
        // Records the asking room, or -1 for a dialled call, and then ends the call. hungUp
        // therefore shows both that the screen asked for a hang-up and which room's call it was.
        RoomCallUiState::onHangUp = [this, room] {
            hungUp.append(room.value_or(-1));
            endCall();
        };
        // Publishing the snapshot is what the screen sees as a room call starting. The room id is
        // how the screen tells its own call from another room's.
        RoomCallUiState::update(name, false, 0, room);
    }

    // Removes the callback first and then clears the snapshot, the same order as the destructor.
    // The screen sees the cleared value as the call's end.
    void endCall()
    {
        RoomCallUiState::onHangUp = nullptr;
        RoomCallUiState::clear();
    }

    QList<OutgoingCallTarget> taken;
    QList<OutgoingCallTarget> dropped;
    // One entry per hang-up the screen invoked through RoomCallUiState::onHangUp.
    QList<qint64> hungUp;
    // Also drops while no room call is up (a plain call, or the moments after a call ended).
    bool busy = false;

private:
    // Runs on every notifier change and ignores an empty value. A request is refused while busy is
    // set or a room-call snapshot is present, and taken otherwise. A taken conference request
    // starts a call for its room, which feeds a snapshot back to the screen. This is how the
    // screen's join turns into the "call up" state the tests observe.
    void _onRequest()
    {
        const std::optional<OutgoingCallTarget> target = OutgoingCallRequest::notifier().value();
        if (!target)
            return;
        if (busy || RoomCallUiState::notifier().value()) {
            dropped.append(*target);
        } else {
            taken.append(*target);
            if (target->isConferenceCall)
                startCall(target->name, target->roomId);
        }
        // Consumed in both branches, so each request is handled once however it went.
        OutgoingCallRequest::consume();
    }
};

// A directory page in pick mode that the test closes with a number.
class StandInDirectory : public QWidget
{
public:
    // Returned by the test's directoryPicker. theDirectoryFillsTheField pops it with a number to
    // play the directory's pick.
    StandInDirectory() { setObjectName(QStringLiteral("StandInDirectory")); }
};

// Awaits the pushed page's task and stores the value the page was popped with. The shared_ptr
// keeps the slot valid for the coroutine even after the test replaces _closed. has_value() tells
// whether the screen has closed.
QCoro::Task<> collect(QCoro::Task<QVariant> pushed, std::shared_ptr<std::optional<QVariant>> out)
{
    *out = co_await std::move(pushed);
}

} // namespace

// Lets QTest data columns carry Response and optional<qint64> values.
Q_DECLARE_METATYPE(FakeHub::Response)
Q_DECLARE_METATYPE(std::optional<qint64>)

// The room's telephony in the conversation of room 12 ("営業部") as user 7, against the fake hub,
// the Pusher-protocol test server and a stand-in for the phone screen: the presence poll and the
// calling banner, joining the conference, calls out through the room with the credit check and
// both routes, the answer timeout, the failed-call event and park pickups.
class ChatRoomCallsTest : public QObject
{
    Q_OBJECT

private:
    // The fixture provides the fake hub, the test server, the log and sign-in. The chat hub in
    // _chat wraps the same FakeHub (see init).
    std::unique_ptr<RealtimeFixture> _world;
    std::unique_ptr<FakeChatHub> _chat;
    std::unique_ptr<OverlayHost> _host;
    std::unique_ptr<StandInPhoneScreen> _phone;
    // QPointer because the navigator owns the screen and may delete it when it closes. find()
    // checks it for null.
    QPointer<ChatRoomScreen> _screen;
    // Set by the test's directory picker each time the screen asks for a directory page.
    QPointer<QWidget> _directory;
    // _closed receives the screen's pop value. _pushed keeps the collecting coroutine alive until
    // cleanup drops it.
    std::shared_ptr<std::optional<QVariant>> _closed;
    QCoro::Task<> _pushed;

    FakeHub &hub() const { return _world->hub; }
    FakeChatHub &chat() const { return *_chat; }
    Navigator *navigator() const { return _host->navigator(); }
    // The number of requests the chat hub saw on a route. Tests compare counts taken before and
    // after an action.
    int seen(const HubRoute &route) const { return int(chat().seen(route).size()); }

    ChatRoomScreen::Options options()
    {
        ChatRoomScreen::Options options;
        options.realtime = RealtimeFixture::quickSettings(milliseconds(40));
        options.outboundCallAnswer = milliseconds(300);
        options.directoryPicker = [this] { return (_directory = new StandInDirectory).data(); };
        return options;
    }

    // signNext is prepared before the screen exists, because the screen subscribes while being
    // pushed. The two waits make sure connection 1 is on the channel (so push() reaches it) and
    // the first participants fetch has happened, which is the baseline the poll counts start from.
    void open(ChatRoomScreen::Options options, const QJsonObject &json = numberedRoom())
    {
        _world->signNext(1, channel);
        _screen = new ChatRoomScreen(ChatRoom::fromJson(json), std::move(options));
        _closed = std::make_shared<std::optional<QVariant>>();
        _pushed = collect(navigator()->push(_screen), _closed);
        QTRY_VERIFY(_world->server.connectionCount() >= 1
                    && _world->server.connection(1).channels.contains(channel));
        QTRY_VERIFY(seen(FakeChatHub::conferenceParticipants(roomId)) >= 1);
    }

    // Opens with the default test options, and by default with a room that has a number.
    void open(const QJsonObject &json = numberedRoom()) { open(options(), json); }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Returns null once the screen is gone, instead of dereferencing a dead pointer.
        return _screen ? _screen->findChild<T *>(name) : nullptr;
    }

    // Returns false instead of clicking a missing or hidden widget, so QVERIFY(click(...)) fails
    // when a control is absent. nodiscard makes every caller check it.
    [[nodiscard]] bool click(QWidget *widget) const
    {
        if (!widget || !widget->isVisible())
            return false;
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        return true;
    }

    // Each of these dialog helpers gives an empty value when no dialog is open. numberError
    // returns text only while its label is visible, so an empty string means no error line is
    // shown.
    QString dialogTitle() const { return appDialogTitle(openAppDialog(_host.get())); }
    QLineEdit *numberField() const
    {
        AppDialog *dialog = openAppDialog(_host.get());
        return dialog ? dialog->findChild<QLineEdit *>("outboundNumberField") : nullptr;
    }
    QString numberError() const
    {
        AppDialog *dialog = openAppDialog(_host.get());
        auto *label = dialog ? dialog->findChild<QLabel *>("outboundNumberError") : nullptr;
        return label && label->isVisible() ? label->text() : QString();
    }

    // Opens "外線に発信", types the number and presses "発信".
    void callOut(const QString &number)
    {
        // Waiting for the title and then for the field's focus also asserts that the dialog
        // focuses the number field when it opens.
        QVERIFY(click(find<QToolButton>("outboundCallAction")));
        QTRY_COMPARE(dialogTitle(), QStringLiteral("外線に発信"));
        QTRY_VERIFY(numberField()->hasFocus());
        QTest::keyClicks(numberField(), number);
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("発信")));
    }

    void push(const QString &event, const QJsonValue &data) const
    {
        // Fails the test when the server's push call returns zero or less.
        QVERIFY(_world->server.push(channel, event, data) > 0);
    }

    // The request expected when room 12's conference is joined: number 9012 on host pbx.example.jp
    // (the same values as in aJoinWithoutATargetPostsNothing's data), no display destination,
    // marked as a room and conference call, and carrying room 12's id.
    static void compareConferenceRequest(const OutgoingCallTarget &target)
    {
        QCOMPARE(target.number, QStringLiteral("9012"));
        QCOMPARE(target.name, QStringLiteral("営業部"));
        QCOMPARE(target.hubHost, std::optional<QString>("pbx.example.jp"));
        QCOMPARE(target.displayDestination, std::optional<QString>());
        QVERIFY(target.isRoomCall);
        QVERIFY(target.isConferenceCall);
        QVERIFY(!target.isParkPickup);
        QCOMPARE(target.roomId, std::optional<qint64>(roomId));
    }

private Q_SLOTS:
    // The theme is applied once for all tests, so the screenshots use the application's look.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _world = std::make_unique<RealtimeFixture>();
        QVERIFY(_world->started);
        QVERIFY(_world->logIn(7));
        _chat = std::make_unique<FakeChatHub>(hub());
        chat().serveAccount();
        chat().serveRoom(roomId);
        hub().setDefault("GET", "/api/me/organization", membership(false));
        AppVariant::setCurrent(AppVariant::chat);
        _phone = std::make_unique<StandInPhoneScreen>();
        _host = std::make_unique<OverlayHost>();
        navigator()->setRoot(new QWidget);
        _host->resize(420, 760);
        _host->show();
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
    }

    void cleanup()
    {
        navigator()->popUntilFirst();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _pushed = QCoro::Task<>();
        _host.reset();
        _phone.reset();
        AppVariant::setCurrent(AppVariant::sip);
        _chat.reset();
        _world.reset();
    }

    // The poll asks every 15 s, every 5 s while a room call is up, and again on each start
    // and end of a call in the room; a pause stops it and a resume starts it again.
    void pollsTheConferenceByTheCallState()
    {
        open();
        auto *timer = _screen->findChild<QTimer *>("confPollTimer");
        QVERIFY(timer && timer->isActive());
        // 15 000 ms is the idle period.
        QCOMPARE(timer->interval(), 15'000);
        int asked = seen(FakeChatHub::conferenceParticipants(roomId));

        // A call of another room still switches the poll to 5 s, so the period follows any room
        // call being up, not only this room's.
        _phone->startCall(QStringLiteral("営業部"), otherRoomId);
        QCOMPARE(timer->interval(), 5'000);
        QTRY_COMPARE(seen(FakeChatHub::conferenceParticipants(roomId)), asked + 1);
        // A later snapshot of the same call changes nothing.
        RoomCallUiState::update(QStringLiteral("営業部"), true, 3, otherRoomId);
        QCOMPARE(timer->interval(), 5'000);
        _phone->endCall();
        QCOMPARE(timer->interval(), 15'000);
        // The period is back at 15 s and QTRY waits at most 5 s, so this fetch must come from the
        // call's end and not from a tick.
        QTRY_COMPARE(seen(FakeChatHub::conferenceParticipants(roomId)), asked + 2);

        asked = seen(FakeChatHub::conferenceParticipants(roomId));
        push("room.call.started", QJsonObject{{"room_id", roomId}});
        QTRY_COMPARE(seen(FakeChatHub::conferenceParticipants(roomId)), asked + 1);
        push("room.call.ended", QJsonObject{{"room_id", roomId}});
        QTRY_COMPARE(seen(FakeChatHub::conferenceParticipants(roomId)), asked + 2);

        // The state signal is emitted directly to play the application going to the background and
        // coming back.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);
        QVERIFY(!timer->isActive());
        asked = seen(FakeChatHub::conferenceParticipants(roomId));
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 15'000);
        // As after the call's end, a fetch within QTRY's wait shows that resuming fetches at once.
        QTRY_COMPARE(seen(FakeChatHub::conferenceParticipants(roomId)), asked + 1);
    }

    // With short periods the ticks show: one fetch per period, faster while a call is up.
    void pollsAtItsPeriod()
    {
        ChatRoomScreen::Options quick = options();
        // A 150 ms idle period and a 40 ms period while a call is up, short enough to count ticks.
        quick.conferencePoll = milliseconds(150);
        quick.activeConferencePoll = milliseconds(40);
        open(quick);
        const int asked = seen(FakeChatHub::conferenceParticipants(roomId));
        // Two fetches with no call up come from the idle period alone.
        QTRY_VERIFY(seen(FakeChatHub::conferenceParticipants(roomId)) >= asked + 2);
        _phone->startCall(QStringLiteral("営業部"), roomId);
        const int during = seen(FakeChatHub::conferenceParticipants(roomId));
        // Once this room's call is up, at least five more fetches must arrive within one second.
        QTRY_VERIFY_WITH_TIMEOUT(seen(FakeChatHub::conferenceParticipants(roomId)) >= during + 5,
                                 1'000);
    }

    // The banner shows who is in the call and empties when the fetch fails; a tap on it, like
    // "みんなで通話", asks the phone screen to join the room's conference.
    void theBannerAndTheActionJoinTheConference()
    {
        // Set before open so that the very first fetch fills the banner.
        chat().setDefault(FakeChatHub::conferenceParticipants(roomId),
                          participants({"山田 太郎", "佐藤 花子"}));
        open();
        auto *banner = _screen->findChild<CallingBanner *>();
        QTRY_COMPARE(banner->participants().size(), 2);
        QVERIFY(banner->isVisible());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("room_calling_banner")).isEmpty());
        QVERIFY(click(banner));
        QTRY_COMPARE(_phone->taken.size(), 1);
        compareConferenceRequest(_phone->taken.first());
        _phone->endCall();

        QVERIFY(click(find<QToolButton>("roomCallAction")));
        QTRY_COMPARE(_phone->taken.size(), 2);
        compareConferenceRequest(_phone->taken.last());

        // With fetches now failing, the ended event triggers a refetch. Its failure must empty the
        // banner and hide it.
        chat().setDefault(FakeChatHub::conferenceParticipants(roomId), Response::empty(500));
        push("room.call.ended", QJsonObject{{"room_id", roomId}});
        QTRY_VERIFY(banner->participants().isEmpty());
        QTRY_VERIFY(!banner->isVisible());
    }

    // An empty conference number leads to the generic message even with a sip_uri present. A 403
    // appends the hub's message after the fixed prefix.
    void aJoinWithoutATargetPostsNothing_data()
    {
        QTest::addColumn<Response>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty number")
                << Response::json(200,
                                  QJsonObject{{"room_id", roomId},
                                              {"conference_number", ""},
                                              {"sip_uri", "sip:9012@pbx.example.jp"}})
                << "通話先を取得できませんでした";
        QTest::newRow("refused") << Response::json(403,
                                                   QJsonObject{{"message", "権限がありません"}})
                                 << "通話を開始できませんでした: 権限がありません";
    }

    void aJoinWithoutATargetPostsNothing()
    {
        QFETCH(Response, target);
        QFETCH(QString, message);
        open();
        chat().setDefault(FakeChatHub::callTarget(roomId), target);
        QVERIFY(click(find<QToolButton>("roomCallAction")));
        QTRY_COMPARE(shownAppMessage(), message);
        // An empty taken list and an empty dropped list together mean no request was posted at
        // all.
        QVERIFY(_phone->taken.isEmpty() && _phone->dropped.isEmpty());
    }

    // The dialog takes 10 and 11 digits that begin with 0; anything else keeps it open with
    // the rule's text.
    void theDialogChecksTheNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("10 digits") << "0312345678" << true;
        QTest::newRow("11 digits") << "09012345678" << true;
        QTest::newRow("9 digits") << "031234567" << false;
        QTest::newRow("12 digits") << "090123456789" << false;
        QTest::newRow("no leading 0") << "3123456789" << false;
        QTest::newRow("empty") << "" << false;
    }

    // Rows with accepted=true must reach the phone screen with the typed number as
    // displayDestination. Rejected rows keep the dialog open with the rule's text.
    void theDialogChecksTheNumber()
    {
        QFETCH(QString, number);
        QFETCH(bool, accepted);
        open();
        callOut(number);
        if (accepted) {
            QTRY_COMPARE(_phone->taken.size(), 1);
            QCOMPARE(_phone->taken.first().displayDestination, std::optional<QString>(number));
            return;
        }
        QCOMPARE(numberError(), QStringLiteral("0 から始まる電話番号を入力してください"));
        QCOMPARE(dialogTitle(), QStringLiteral("外線に発信"));
        // Only the 9-digit row saves the dialog's screenshot.
        if (QByteArray(QTest::currentDataTag()) == "9 digits")
            QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("room_outbound_call_dialog"))
                             .isEmpty());
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("キャンセル")));
        QTRY_VERIFY(!openAppDialog(_host.get()));
        // No telephony request was made, so the rule is checked before anything is sent to the
        // hub.
        QCOMPARE(seen(FakeChatHub::telephony(roomId)), 0);
        QVERIFY(_phone->taken.isEmpty());
    }

    // "連絡帳から選ぶ" fills the field from the directory and clears the error line; the rule
    // is applied at "発信" only.
    void theDirectoryFillsTheField()
    {
        open();
        // Four digits fail the rule, so the dialog stays open with the error line.
        callOut(QStringLiteral("0312"));
        QVERIFY(!numberError().isEmpty());
        AppDialog *dialog = openAppDialog(_host.get());
        QVERIFY(click(dialog->findChild<QPushButton *>("outboundPickFromDirectory")));
        QTRY_VERIFY(_directory && navigator()->topPage() == _directory);
        Navigator::popPage(_directory, QStringLiteral("0612345678"));
        QTRY_COMPARE(numberField()->text(), QStringLiteral("0612345678"));
        // The error line is cleared by the pick, although the new number has not been checked yet.
        QCOMPARE(numberError(), QString());
        QVERIFY(PageFixture::screenshotOf(_host.get(), "outbound_call_dialog").size() > 0);
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("発信")));
        QTRY_COMPARE(_phone->taken.size(), 1);
        QCOMPARE(_phone->taken.first().displayDestination, std::optional<QString>("0612345678"));
    }

    // The application's pick is the directory in pick mode.
    void picksFromTheDirectory()
    {
        // The default options' picker builds the real directory page. unique_ptr deletes it
        // because no navigator owns it here.
        const std::unique_ptr<QWidget> page(ChatRoomScreen::Options().directoryPicker());
        const auto *directory = dynamic_cast<const DirectoryScreen *>(page.get());
        QVERIFY(directory && directory->pickMode());
    }

    // Telephony mode answered: the direct dial through the room's queue, and the conversation
    // closes back to the shell.
    void aRoomWithTelephonyDialsDirectly()
    {
        open();
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(_phone->taken.size(), 1);
        const OutgoingCallTarget target = _phone->taken.first();
        // The phone screen gets the typed number behind a prefix, while displayDestination keeps
        // what the user typed.
        QCOMPARE(target.number, QStringLiteral("*812#0312345678"));
        QCOMPARE(target.name, QStringLiteral("営業部"));
        QCOMPARE(target.displayDestination, std::optional<QString>("0312345678"));
        QCOMPARE(target.hubHost, std::optional<QString>("pbx.example.jp"));
        QVERIFY(target.isRoomCall && !target.isConferenceCall && !target.isParkPickup);
        QCOMPARE(target.roomId, std::optional<qint64>(roomId));
        // The screen was popped, and depth 1 means only the root page is left.
        QTRY_VERIFY(_closed->has_value());
        QCOMPARE(navigator()->depth(), 1);
        // The direct route never uses the hub's place-call endpoint.
        QCOMPARE(seen(FakeChatHub::placeCall(roomId)), 0);
    }

    // Telephony mode missing (404): the hub places the call and the user joins the room's
    // conference; a refusal (409) shows its text and joins nothing.
    void withoutTelephonyTheHubPlacesTheCall_data()
    {
        QTest::addColumn<Response>("placed");
        QTest::addColumn<bool>("joins");
        QTest::addColumn<QString>("message");
        QTest::newRow("202") << Response::json(202, QJsonObject{{"status", "queued"}}) << true
                             << "";
        QTest::newRow("409") << Response::json(409, QJsonObject{{"code", "monthly_cap_exceeded"}})
                             << false << "今月の通話上限に達したため発信できません。";
    }

    void withoutTelephonyTheHubPlacesTheCall()
    {
        QFETCH(Response, placed);
        QFETCH(bool, joins);
        QFETCH(QString, message);
        // A 404 on the telephony route selects the hub-placed route. placeCall's reply decides
        // between joining and showing the refusal.
        chat().setDefault(FakeChatHub::telephony(roomId),
                          Response::json(404, QJsonObject{{"message", "見つかりません"}}));
        chat().setDefault(FakeChatHub::placeCall(roomId), placed);
        open();
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(seen(FakeChatHub::placeCall(roomId)), 1);
        // The hub gets the typed number, unprefixed, as the exact JSON body.
        QCOMPARE(chat().seen(FakeChatHub::placeCall(roomId)).first().body,
                 QByteArray(R"({"to":"0312345678"})"));
        if (joins) {
            QTRY_COMPARE(_phone->taken.size(), 1);
            compareConferenceRequest(_phone->taken.first());
            // After the join is taken, the answer timeout is running and the screen stays open,
            // unlike on the direct route.
            QVERIFY(_screen->outboundCallTimeoutRunning());
            QVERIFY(!_closed->has_value());
        } else {
            QTRY_COMPARE(shownAppMessage(), message);
            QVERIFY(_phone->taken.isEmpty());
        }
    }

    // With the credit used up only the notice shows and is logged; when the membership cannot
    // be read the call goes ahead.
    void theCreditDecides()
    {
        // Credit over: the notice is the only outcome.
        hub().setDefault("GET", "/api/me/organization", membership(true));
        open();
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(dialogTitle(), QStringLiteral("与信枠の上限に達しています"));
        QCOMPARE(appDialogText(openAppDialog(_host.get())),
                 QStringLiteral("ご利用が与信枠の上限に達しているため発信できません。継続のご利用"
                                "には、運営へのお問い合わせ（与信枠の引き上げ）が必要です。"));
        QVERIFY(_world->log.contains(
                "ChatRoomScreen._startRoomOutboundCall: 発信中止 reason=credit_over room=12 "
                "org=5 used=30000 cap=30000"));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("閉じる")));
        QTRY_VERIFY(!openAppDialog(_host.get()));
        // Neither the telephony route nor place-call was asked for, so the credit check runs
        // before either route.
        QCOMPARE(seen(FakeChatHub::telephony(roomId)), 0);
        QCOMPARE(seen(FakeChatHub::placeCall(roomId)), 0);
        QVERIFY(_phone->taken.isEmpty());

        // A failed membership read does not block the next call, and the log records that the call
        // went ahead.
        hub().setDefault("GET", "/api/me/organization", Response::empty(500));
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(_phone->taken.size(), 1);
        QVERIFY(_world->log.contains("ChatRoomScreen._startRoomOutboundCall: 与信状態の取得に失敗。"
                                     "発信は継続（fail-open） room=12"));
    }

    // Placed and unanswered after the limit with the user alone: the message, and this room's
    // call is hung up. A second participant in time ends the timeout silently.
    void theAnswerTimeout_data()
    {
        QTest::addColumn<QStringList>("inCall");
        QTest::addColumn<bool>("hangsUp");
        QTest::newRow("alone") << QStringList{"佐藤 花子"} << true;
        QTest::newRow("answered") << QStringList{"佐藤 花子", "外線 0312345678"} << false;
    }

    void theAnswerTimeout()
    {
        QFETCH(QStringList, inCall);
        QFETCH(bool, hangsUp);
        chat().setDefault(FakeChatHub::telephony(roomId), Response::empty(404));
        open();
        // Set after open, so the refetch that the started event triggers reads these names.
        chat().setDefault(FakeChatHub::conferenceParticipants(roomId), participants(inCall));
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(_phone->taken.size(), 1);
        // The started event makes the screen refetch participants. With one name the 300 ms limit
        // runs out and the call of room 12 is hung up. With two names the timeout ends at once.
        push("room.call.started", QJsonObject{{"room_id", roomId}});
        if (hangsUp) {
            QTRY_COMPARE(_phone->hungUp, QList<qint64>{roomId});
            QCOMPARE(shownAppMessage(), QStringLiteral("相手先に接続できませんでした。"));
        } else {
            QTRY_VERIFY(!_screen->outboundCallTimeoutRunning());
            // Waits longer than the 300 ms limit to show that nothing fires late.
            QTest::qWait(400);
            QVERIFY(_phone->hungUp.isEmpty());
            QCOMPARE(shownAppMessage(), QString());
        }
    }

    // A hang-up before the limit ends the timeout silently.
    void aHangUpEndsTheTimeout()
    {
        chat().setDefault(FakeChatHub::telephony(roomId), Response::empty(404));
        open();
        callOut(QStringLiteral("0312345678"));
        QTRY_VERIFY(_screen->outboundCallTimeoutRunning());
        // The check right after endCall, with no waiting, shows that the screen stops the timeout
        // as soon as the snapshot changes.
        _phone->endCall();
        QVERIFY(!_screen->outboundCallTimeoutRunning());
    }

    // A join that the phone screen dropped (a call of room 13 is up) places nothing, so no
    // timeout starts and room 13's call stays up.
    void aDroppedJoinArmsNoTimeout_data()
    {
        QTest::addColumn<bool>("otherRoomCall");
        QTest::newRow("another room's call") << true;
        QTest::newRow("a plain call") << false;
    }

    void aDroppedJoinArmsNoTimeout()
    {
        QFETCH(bool, otherRoomCall);
        chat().setDefault(FakeChatHub::telephony(roomId), Response::empty(404));
        open();
        // The request is refused either because another room's call is up or because busy is set.
        if (otherRoomCall)
            _phone->startCall(QStringLiteral("開発部"), otherRoomId);
        else
            _phone->busy = true;
        callOut(QStringLiteral("0312345678"));
        QTRY_COMPARE(_phone->dropped.size(), 1);
        QVERIFY(!_screen->outboundCallTimeoutRunning());
        // A later call of this room that the user started is not timed out either.
        _phone->busy = false;
        _phone->endCall();
        _phone->startCall(QStringLiteral("営業部"), roomId);
        QVERIFY(!_screen->outboundCallTimeoutRunning());
        QVERIFY(_phone->hungUp.isEmpty());
    }

    // "room.call.failed" shows its label and hangs up only a call this room asked for.
    void aFailedCallHangsUpOnlyThisRoomsCall_data()
    {
        QTest::addColumn<std::optional<qint64>>("callOf");
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hungUp");
        // The label is padded with spaces, and the expected message is trimmed.
        const QJsonObject labelled{{"reason_label", "  相手が話し中でした  "}};
        QTest::newRow("this room") << std::optional<qint64>(roomId) << QJsonValue(labelled)
                                   << "相手が話し中でした" << true;
        QTest::newRow("room 13") << std::optional<qint64>(otherRoomId) << QJsonValue(labelled)
                                 << "相手が話し中でした" << false;
        // A dialled call, with no label, gets the generic message and no hang-up, because no room
        // asked for it.
        QTest::newRow("dialled") << std::optional<qint64>() << QJsonValue(QJsonObject())
                                 << "相手先に接続できませんでした。" << false;
        // A label of only spaces falls back to the generic message, yet this room's call is still
        // hung up.
        QTest::newRow("blank label")
                << std::optional<qint64>(roomId) << QJsonValue(QJsonObject{{"reason_label", "  "}})
                << "相手先に接続できませんでした。" << true;
    }

    void aFailedCallHangsUpOnlyThisRoomsCall()
    {
        QFETCH(std::optional<qint64>, callOf);
        QFETCH(QJsonValue, data);
        QFETCH(QString, message);
        QFETCH(bool, hungUp);
        open();
        _phone->startCall(QStringLiteral("通話"), callOf);
        push("room.call.failed", data);
        QTRY_COMPARE(shownAppMessage(), message);
        QCOMPARE(_phone->hungUp.size(), hungUp ? 1 : 0);
        // The snapshot remains exactly when no hang-up took place.
        QCOMPARE(RoomCallUiState::notifier().value().has_value(), !hungUp);
    }

    // A park pickup asks first, then posts the slot with "パーク取得".
    void picksUpAParkedCall()
    {
        open();
        // Called directly with slot 3, as a tap on a pickup would.
        _screen->confirmParkPickup(3);
        QTRY_COMPARE(dialogTitle(), QStringLiteral("パーク保留を取得"));
        QCOMPARE(appDialogText(openAppDialog(_host.get())),
                 QStringLiteral("スロット 3 のパーク保留を取得します。よろしいですか？"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("room_park_pickup_dialog")).isEmpty());
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("キャンセル")));
        QTRY_VERIFY(!openAppDialog(_host.get()));
        QVERIFY(_phone->taken.isEmpty());

        _screen->confirmParkPickup(3);
        QTRY_VERIFY(openAppDialog(_host.get()));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("取得")));
        QTRY_COMPARE(_phone->taken.size(), 1);
        const OutgoingCallTarget target = _phone->taken.first();
        QCOMPARE(target.number, QStringLiteral("3"));
        QCOMPARE(target.name, QStringLiteral("パーク取得"));
        QVERIFY(target.isParkPickup && !target.isRoomCall && !target.isConferenceCall);
        // A pickup carries no hub host, and the room's call target is never fetched.
        QCOMPARE(target.hubHost, std::optional<QString>());
        QCOMPARE(seen(FakeChatHub::callTarget(roomId)), 0);
    }

    // A parked call is picked up from the message that announces it: the system pill, and the
    // chip under a webhook's bubble, both reach the phone screen with the slot.
    void picksUpAParkFromItsMessage_data()
    {
        QTest::addColumn<QString>("senderType");
        QTest::addColumn<QString>("shot");
        QTest::newRow("webhook") << "webhook"
                                 << "room_park_pickup_webhook_chip";
        QTest::newRow("system") << "system"
                                << "room_park_pickup_system_pill";
    }

    void picksUpAParkFromItsMessage()
    {
        QFETCH(QString, senderType);
        QFETCH(QString, shot);
        // The only place the slot 701 appears is the message text, and the pickup must carry that
        // slot.
        QJsonObject parked =
                FakeChatHub::messageJson(501, 0, QStringLiteral("内線ボット"),
                                         QStringLiteral("外線の通話をパーク中です（スロット701）"));
        parked.insert("sender_type", senderType);
        chat().setDefault(
                FakeChatHub::messages(roomId),
                FakeHub::Response::json(
                        200, QJsonObject{{"messages", QJsonObject{{"data", QJsonArray{parked}}}}}));
        open();
        QTRY_COMPARE(_screen->messageModel()->count(), 1);
        MessageListView *list = _screen->messageList();
        // The layout's pickup line is in row coordinates, so the click point adds the row's
        // top-left within the viewport.
        const QRect row = list->rowRect(0);
        const auto layout =
                _screen->rowDelegate()->layoutOf(list->model()->index(0, 0), row.width());
        QVERIFY(!layout->pickupLine().isNull());
        QVERIFY(layout->bubble().contains(layout->pickupLine()));
        QVERIFY(!saveScreenshot(_host.get(), shot).isEmpty());

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          row.topLeft() + layout->pickupLine().center().toPoint());
        QTRY_COMPARE(dialogTitle(), QStringLiteral("パーク保留を取得"));
        QCOMPARE(appDialogText(openAppDialog(_host.get())),
                 QStringLiteral("スロット 701 のパーク保留を取得します。よろしいですか？"));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("取得")));
        QTRY_COMPARE(_phone->taken.size(), 1);
        QCOMPARE(_phone->taken.first().number, QStringLiteral("701"));
        QVERIFY(_phone->taken.first().isParkPickup);
    }

    // Numbers in messages call out only in the chat flavour and in a room with a number; the
    // call-out action is there only for such a room.
    void numbersCallOutOnlyWhereTheRoomHasOne_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("hasNumber");
        QTest::addColumn<bool>("tappable");
        QTest::newRow("chat, number") << int(AppVariant::chat) << true << true;
        QTest::newRow("chat, none") << int(AppVariant::chat) << false << false;
        QTest::newRow("phone flavour") << int(AppVariant::sip) << true << false;
    }

    void numbersCallOutOnlyWhereTheRoomHasOne()
    {
        QFETCH(int, variant);
        QFETCH(bool, hasNumber);
        QFETCH(bool, tappable);
        // The variant is stored as an int in the data table and cast back here.
        AppVariant::setCurrent(AppVariant::Value(variant));
        open(numberedRoom(hasNumber));
        // The action's visibility follows the room's number even in the sip flavour, while
        // tappable numbers also need the chat flavour.
        QCOMPARE(find<QToolButton>("outboundCallAction")->isVisible(), hasNumber);
        QCOMPARE(_screen->phoneLinkifyEnabled(), tappable);
        // Called directly to play a tap on a number found in a message.
        _screen->confirmCallExtractedNumber(QStringLiteral("0312345678"));
        if (!tappable) {
            // Waits briefly to give any dialog the chance to appear before checking that none did.
            QTest::qWait(50);
            QVERIFY(!openAppDialog(_host.get()));
            return;
        }
        QTRY_COMPARE(dialogTitle(), QStringLiteral("外線に発信"));
        AppDialog *dialog = openAppDialog(_host.get());
        // For an extracted number the dialog shows it in a label, not in the editable field.
        QCOMPARE(dialog->findChild<QLabel *>("outboundNumber")->text(),
                 QStringLiteral("0312345678"));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("発信")));
        QTRY_COMPARE(_phone->taken.size(), 1);
        // The same prefixed number as on the direct route, since the default telephony reply
        // applies.
        QCOMPARE(_phone->taken.first().number, QStringLiteral("*812#0312345678"));
    }
};

// Registers the class with the test registry from support/test_registry.h.
TAMSEL_TEST(ChatRoomCallsTest)
#include "chat_room_calls_test.moc"
