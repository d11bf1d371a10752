#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/realtime_fixture.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/test_registry.h"

#include "chat/realtime/reverb_service.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/chat_room_settings_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/screens/message_row_layout.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/read_marks.h"
#include "chat/services/unsettled_sends.h"
#include "chat/widgets/avatar_image_cache.h"
#include "theme/app_theme.h"
#include "utils/hub_http.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "utils/quit_holds.h"
#include "utils/shown_text.h"
#include "variant/app_variant.h"
#include "widgets/elided_label.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using std::chrono::milliseconds;

namespace {

using Response = FakeHub::Response;
constexpr qint64 roomId = 12;
constexpr qint64 me = 7;
const QString channel = QStringLiteral("private-chat.room-12");
const QString liveUpdatesOff = QStringLiteral(
        "リアルタイム更新を受信できません。「再読み込み」かルームを開き直すと最新のメッセージが"
        "表示されます");

QString senderName(qint64 userId)
{
    switch (userId) {
    case 3:
        return QStringLiteral("山田 太郎");
    case 7:
        return QStringLiteral("佐藤 花子");
    default:
        return QStringLiteral("高橋 健一");
    }
}

QJsonObject message(qint64 id, qint64 userId, const QString &content)
{
    return FakeChatHub::messageJson(id, userId, senderName(userId), content);
}

// Messages `first` to `last`, oldest first, from users 3 and 8 in turn.
QJsonArray messages(qint64 first, qint64 last)
{
    QJsonArray list;
    for (qint64 id = first; id <= last; ++id)
        list.append(message(id, id % 2 ? 3 : 8, QStringLiteral("連絡事項その%1です").arg(id)));
    return list;
}

Response page(const QJsonArray &data)
{
    return Response::json(200,
                          QJsonObject{{"messages", QJsonObject{{"data", data}}},
                                      {"storage_quota", QJsonObject{{"over", false}}}});
}

QJsonObject room(const QJsonObject &changes = QJsonObject())
{
    QJsonObject json = FakeChatHub::roomJson(roomId, QStringLiteral("営業部"));
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// A page pushed in place of one the conversation opens, closed by the test with a result.
class StandInPage : public QWidget
{
public:
    explicit StandInPage(const QString &name) { setObjectName(name); }
};

QCoro::Task<> collect(QCoro::Task<QVariant> pushed, std::shared_ptr<std::optional<QVariant>> out)
{
    *out = co_await std::move(pushed);
}

} // namespace

Q_DECLARE_METATYPE(FakeHub::Response)

// The conversation of room 12 ("営業部") as user 7, against the fake hub and the Pusher-protocol
// test server: the opening order, live events, paging, the backfill after the connection came
// back, the room's deletion, the phone-number hint, the pages it opens and its picture.
class ChatRoomScreenTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<RealtimeFixture> _world;
    std::unique_ptr<FakeChatHub> _chat;
    std::unique_ptr<OverlayHost> _host;
    QPointer<ChatRoomScreen> _screen;
    std::shared_ptr<std::optional<QVariant>> _closed;
    QCoro::Task<> _pushed;

    FakeHub &hub() const { return _world->hub; }
    PusherTestServer &server() const { return _world->server; }
    FakeChatHub &chat() const { return *_chat; }
    Navigator *navigator() const { return _host->navigator(); }

    static ChatRoomScreen::Options quickOptions()
    {
        ChatRoomScreen::Options options;
        options.realtime = RealtimeFixture::quickSettings(milliseconds(40));
        return options;
    }

    void open(ChatRoomScreen::Options options = quickOptions(), const QJsonObject &json = room())
    {
        _screen = new ChatRoomScreen(ChatRoom::fromJson(json), std::move(options));
        _closed = std::make_shared<std::optional<QVariant>>();
        _pushed = collect(navigator()->push(_screen), _closed);
    }

    // Opens the room and waits until its channel is subscribed on connection `connection`.
    void openSubscribed(ChatRoomScreen::Options options = quickOptions(),
                        const QJsonObject &json = room(), int connection = 1)
    {
        _world->signNext(connection, channel);
        open(std::move(options), json);
        QTRY_VERIFY(subscribedOn(connection));
        QTRY_COMPARE(_screen->roomUsers().size(), 2);
    }

    bool subscribedOn(int connection) const
    {
        return server().connectionCount() >= connection
                && server().connection(connection).channels.contains(channel);
    }

    void push(const QString &event, const QJsonValue &data) const
    {
        QVERIFY(server().push(channel, event, data) > 0);
    }

    QList<qint64> shownIds() const
    {
        QList<qint64> ids;
        for (const Message &m : _screen->messageModel()->messages())
            ids.append(m.id().value_or(-1));
        return ids;
    }

    static QList<qint64> idRange(qint64 first, qint64 last)
    {
        QList<qint64> ids;
        for (qint64 id = first; id <= last; ++id)
            ids.append(id);
        return ids;
    }

    QString body() const
    {
        auto *stack = _screen->findChild<QStackedWidget *>(QStringLiteral("messageBody"));
        return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
    }

    int seen(const HubRoute &route) const { return int(chat().seen(route).size()); }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return _screen ? _screen->findChild<T *>(name) : nullptr;
    }

    [[nodiscard]] bool click(const QString &name) const
    {
        auto *button = find<QAbstractButton>(name);
        if (!button || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    // The mouse wheel turned a notch up (positive) or down over the message list.
    void wheel(int notches) const
    {
        QWidget *viewport = _screen->messageList()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }

    void wheelToTop() const
    {
        for (int i = 0; i < 400 && _screen->messageList()->offset() > 0; ++i)
            wheel(1);
    }

    int bannersShown() const
    {
        int shown = 0;
        for (QWidget *banner : _host->findChildren<QWidget *>(QStringLiteral("AppMessage"))) {
            if (banner->isVisible())
                ++shown;
        }
        return shown;
    }

    // The application goes to the background and comes back.
    static void pauseAndResume()
    {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    }

    // Clicks the part of row `row` that `part` picks from the row's layout.
    void clickRowPart(int row, QRectF (MessageRowLayout::*part)() const) const
    {
        MessageListView *list = _screen->messageList();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index, QAbstractItemView::PositionAtBottom);
        const QRect rect = list->rowRect(row);
        const auto layout = _screen->rowDelegate()->layoutOf(index, rect.width());
        QVERIFY(layout && !((*layout).*part)().isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          rect.topLeft() + ((*layout).*part)().center().toPoint());
    }

    void sendFromComposer(const QString &text) const
    {
        _screen->composer()->textField()->setFocus();
        typeIntoComposer(text);
        QTest::keyClick(_screen->composer()->textField(), Qt::Key_Return, Qt::ControlModifier);
    }

    QString composerText() const { return _screen->composer()->textField()->toPlainText(); }

private Q_SLOTS:
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _world = std::make_unique<RealtimeFixture>();
        QVERIFY(_world->started);
        QVERIFY(_world->logIn(me));
        _chat = std::make_unique<FakeChatHub>(hub());
        chat().serveAccount();
        chat().serveRoom(roomId);
        AppVariant::setCurrent(AppVariant::chat);
        AvatarImageCache::instance().clear();
        _host = std::make_unique<OverlayHost>();
        navigator()->setRoot(new QWidget);
        _host->resize(420, 760);
        _host->show();
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        hub().clearRequests();
    }

    void cleanup()
    {
        navigator()->popUntilFirst();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _pushed = QCoro::Task<>();
        _host.reset();
        AppVariant::setCurrent(AppVariant::sip);
        UnsettledSends::instance().setStillHandledFor(UnsettledSends::defaultStillHandledFor);
        _chat.reset();
        _world.reset();
    }

    // Real key presses for each character into the composer's field.
    void typeIntoComposer(const QString &text) const
    {
        QPlainTextEdit *field = _screen->composer()->textField();
        for (const uint c : text.toUcs4()) {
            const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
            QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, one, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, field, Qt::Key_unknown, one, Qt::NoModifier);
        }
    }

    int rowsWith(const QString &content) const
    {
        int rows = 0;
        for (const Message &m : _screen->messageModel()->messages())
            rows += m.content() == content ? 1 : 0;
        return rows;
    }

    // The connection freezes: nothing arrives any more, and nothing closes it.
    static ChatRoomScreen::Options freezeWatchingOptions()
    {
        ChatRoomScreen::Options options = quickOptions();
        options.realtime.pongTimeout = milliseconds(300);
        return options;
    }

    // The newest page first, then the read mark, the realtime subscription and the members, each
    // after what it waits for; the conference presence beside them.
    void opensInOrder()
    {
        QStringList steps;
        connect(&hub(), &FakeHub::requestSeen, this, [&steps](const FakeHub::Request &request) {
            // Pictures load as the rows that show them are painted.
            if (request.path.startsWith(QLatin1String("/api/profile/avatar/")))
                return;
            steps.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
        });
        connect(&server(), &PusherTestServer::subscribed, this,
                [&steps](int, const QString &name) { steps.append("subscribe " + name); });
        openSubscribed();

        const QString messagesGet = "GET /api/chat/room/12/messages";
        const QString read = "POST /api/chat/room/12/read";
        const QString auth = "POST /api/broadcasting/auth";
        const QString subscribe = "subscribe " + channel;
        const QString users = "GET /api/chat/room/12/users";
        // The conference presence is asked for at once, beside the rest.
        QCOMPARE(steps.removeAll("GET /api/chat/rooms/12/conference-participants"), 1);
        // The subscription and the members' GET go out over different sockets, one after the
        // other: which of the two servers sees its request first is not the screen's to decide.
        QCOMPARE(steps.first(), messagesGet);
        QCOMPARE(steps.count(read), 1);
        QCOMPARE(steps.count(subscribe), 1);
        QVERIFY(steps.indexOf(auth) < steps.indexOf(subscribe));
        QVERIFY(steps.indexOf(auth) < steps.indexOf(users));
        QVERIFY(steps.indexOf(read) < steps.indexOf(users));
        QCOMPARE(steps.size(), 5);
        const FakeHub::Request first = chat().seen(FakeChatHub::messages(roomId)).first();
        QCOMPARE(first.query().queryItemValue("per_page"), QStringLiteral("50"));
        QCOMPARE(first.query().queryItemValue("page"), QStringLiteral("1"));
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
        QCOMPARE(body(), QStringLiteral("messageList"));
        QCOMPARE(find<QLabel>("participantCount")->text(), QStringLiteral("2人"));
        QCOMPARE(_screen->storageQuota(), std::optional<StorageQuota>(StorageQuota(false)));
    }

    // The members wait for the realtime connection: for the handshake limit when the server
    // accepts the socket and stays silent, not at all when nothing answers at the address.
    void membersWaitForTheRealtimeConnection_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("silent server") << true;
        QTest::newRow("unreachable server") << false;
    }

    void membersWaitForTheRealtimeConnection()
    {
        QFETCH(bool, silent);
        const milliseconds limit(700);
        ChatRoomScreen::Options options = quickOptions();
        options.realtime.handshakeTimeout = limit;
        options.realtime.backoffStep = milliseconds(5'000);
        if (silent)
            server().holdHandshakes(1);
        else
            server().stop();
        QElapsedTimer clock;
        qint64 pageAt = -1;
        qint64 usersAt = -1;
        connect(&hub(), &FakeHub::requestSeen, this, [&](const FakeHub::Request &request) {
            if (request.path == FakeChatHub::messages(roomId).path && pageAt < 0)
                pageAt = clock.elapsed();
            if (request.path == FakeChatHub::roomUsers(roomId).path && usersAt < 0)
                usersAt = clock.elapsed();
        });
        clock.start();
        open(options);
        QTRY_VERIFY_WITH_TIMEOUT(usersAt >= 0, 5'000);
        const qint64 waited = usersAt - pageAt;
        if (silent)
            QVERIFY2(waited >= limit.count() - 50, qPrintable(QString::number(waited)));
        else
            QVERIFY2(waited < limit.count() / 2, qPrintable(QString::number(waited)));
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
        QTRY_COMPARE(_screen->roomUsers().size(), 2);
        QCOMPARE(seen(FakeChatHub::markRead(roomId)), 1);
    }

    // A message of another member is shown and marks the room read; the user's own message (the
    // composer shows it) and a message already listed are not shown again.
    void showsLiveMessagesOfOthersOnce()
    {
        openSubscribed();
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);

        push("message.sent", message(401, 8, QStringLiteral("了解しました。15時に伺います")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 401}));
        QCOMPARE(_screen->messageModel()->messageAt(2).content(),
                 QStringLiteral("了解しました。15時に伺います"));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 2);

        // The same message again, as an object this time, and one of the user's own.
        push("message.sent", QJsonObject{{"data", message(401, 8, QStringLiteral("重複"))}});
        push("message.sent", message(402, me, QStringLiteral("自分の送信")));
        push("message.sent", message(302, 7, QStringLiteral("既にある")));
        push("message.sent", message(403, 3, QStringLiteral("資料を確認しました")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 401, 403}));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 3);
        QCOMPARE(_screen->messageModel()->messageAt(2).content(),
                 QStringLiteral("了解しました。15時に伺います"));
    }

    // A busy room: messages keep coming for many read-mark intervals. The room is marked read
    // at most once an interval (and once more at the end), the last mark goes out after the last
    // message is listed, rows go in by the batch, and an edit right behind a message in the
    // same batch finds it.
    void aBurstOfLiveMessagesMarksTheRoomReadOncePerInterval()
    {
        ChatRoomScreen::Options options = quickOptions();
        options.readMarkInterval = milliseconds(100);
        openSubscribed(options);
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);
        QList<int> listedAtMarks;
        connect(&hub(), &FakeHub::requestSeen, this,
                [this, &listedAtMarks](const FakeHub::Request &request) {
                    if (request.path == FakeChatHub::markRead(roomId).path)
                        listedAtMarks.append(_screen->messageModel()->count());
                });
        int insertions = 0;
        connect(_screen->messageModel(), &QAbstractItemModel::rowsInserted, this,
                [&insertions] { ++insertions; });

        constexpr int ticks = 40;
        constexpr int perTick = 25;
        QElapsedTimer burst;
        burst.start();
        QTimer writer;
        int written = 0;
        connect(&writer, &QTimer::timeout, this, [&] {
            for (int i = 0; i < perTick; ++i, ++written)
                push("message.sent",
                     message(1000 + written, 8, QStringLiteral("連投 %1").arg(written)));
            if (written == ticks * perTick) {
                writer.stop();
                push("message.updated",
                     message(1000 + written - 1, 8, QStringLiteral("最後（訂正）")));
            }
        });
        writer.start(10);
        const int all = 2 + ticks * perTick;
        QTRY_COMPARE_WITH_TIMEOUT(_screen->messageModel()->count(), all, 20'000);
        const qint64 burstMs = burst.elapsed();
        QTRY_VERIFY(!listedAtMarks.isEmpty() && listedAtMarks.last() == all);

        QTRY_COMPARE(_screen->messageModel()->messageAt(all - 1).content(),
                     QStringLiteral("最後（訂正）"));
        const int marks = int(listedAtMarks.size());
        QVERIFY2(marks <= burstMs / 100 + 2,
                 qPrintable(QStringLiteral("%1 marks in %2 ms").arg(marks).arg(burstMs)));
        QCOMPARE(listedAtMarks.last(), all);
        QVERIFY2(insertions < ticks * perTick / 4, qPrintable(QString::number(insertions)));
    }

    // Two live messages within the read-mark interval hold the mark for the second back; the
    // room left, covered by another page, or hidden with the window (the first step of a quit)
    // 100 ms later sends it at once. It reaches the hub also when the screen is gone before the
    // hub answers, and a quit waits for it.
    void leavingSendsTheReadMarkHeldBack_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::newRow("back to the list") << QStringLiteral("back");
        QTest::newRow("another page over it") << QStringLiteral("covered");
        QTest::newRow("the window hidden by a quit") << QStringLiteral("quit");
    }

    void leavingSendsTheReadMarkHeldBack()
    {
        QFETCH(QString, leaving);
        ChatRoomScreen::Options options = quickOptions();
        options.pages.roomFiles = [](const ChatRoom &) {
            return new StandInPage(QStringLiteral("files"));
        };
        openSubscribed(std::move(options));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);
        push("message.sent", message(401, 8, QStringLiteral("15時に伺います")));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 2);
        push("message.sent", message(402, 3, QStringLiteral("資料を持参します")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 401, 402}));
        QCOMPARE(seen(FakeChatHub::markRead(roomId)), 2);
        chat().answer(FakeChatHub::markRead(roomId),
                      Response::json(200, QJsonObject()).withDelay(200));
        QTest::qWait(100); // the user reads it, then leaves within the interval

        if (leaving == QLatin1String("covered"))
            QVERIFY(click("filesAction"));
        else if (leaving == QLatin1String("quit"))
            _host->hide();
        else
            navigator()->popUntilFirst();
        // On its way before anything else runs: the room list that comes back waits for it, and
        // so does a quit.
        QVERIFY(ReadMarks::inFlight(roomId));
        QCOMPARE(QuitHolds::pending().size(), 1);
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 3);
        QTRY_VERIFY(!ReadMarks::inFlight(roomId));
        QVERIFY(QuitHolds::pending().isEmpty());
        if (leaving == QLatin1String("back"))
            QVERIFY(Settle::untilDeleted(_screen));
    }

    // A live message far longer than any the hub stores, up to the connection's frame bound, is
    // listed whole but laid out as far as a row shows it: its head, an ellipsis and the note. The
    // list follows it to its end, and copying takes the whole text.
    void aLiveMessageOverTheDisplayLimitIsCutWithANote_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("one byte under the frame bound")
                << qint64(ReverbService::maxIncomingBytes - 1);
        QTest::newRow("256 KiB") << qint64(256 * 1024);
    }

    void aLiveMessageOverTheDisplayLimitIsCutWithANote()
    {
        QFETCH(qint64, bytes);
        openSubscribed();
        QTRY_COMPARE(_screen->messageList()->distanceToEnd(), 0);
        server().sendLargeMessage(1, channel, bytes);
        QTRY_COMPARE_WITH_TIMEOUT(_screen->messageModel()->count(), 3, 20'000);

        const Message listed = _screen->messageModel()->messageAt(2);
        QCOMPARE(listed.id(), std::optional<qint64>(1));
        QVERIFY(listed.content().size() > bytes - 256);
        QCOMPARE(listed.content(), QString(listed.content().size(), QLatin1Char('x')));
        MessageListView *list = _screen->messageList();
        const auto layout = _screen->rowDelegate()->layoutOf(list->model()->index(2, 0),
                                                             list->rowRect(2).width());
        QVERIFY(layout->isTextCut());
        QCOMPARE(layout->text()->text(),
                 QString(ShownText::messageBudget.units, QLatin1Char('x')) + QChar(0x2026));
        QVERIFY(layout->note());
        QCOMPARE(layout->note()->text(), MessageRowLayout::cutTextNote());
        QTRY_COMPARE(list->distanceToEnd(), 0);
        QVERIFY(!saveScreenshot(_host.get(),
                                QStringLiteral("chat_room_cut_live_message_%1").arg(bytes))
                         .isEmpty());

        // The bubble's foot is in sight with the list at its end.
        QTest::mouseClick(
                list->viewport(), Qt::RightButton, {},
                list->rowRect(2).topLeft()
                        + QPointF(layout->bubble().center().x(), layout->bubble().bottom() - 4)
                                  .toPoint());
        QPushButton *copy = nullptr;
        QTRY_VERIFY((copy = _host->findChild<QPushButton *>(QStringLiteral("copyAction")))
                    && copy->isVisible());
        QTest::mouseClick(copy, Qt::LeftButton);
        QTRY_COMPARE(QGuiApplication::clipboard()->text().size(), listed.content().size());
    }

    // An edit replaces the listed message where it stands; one that is not listed shows nothing.
    void replacesAnEditedMessageInPlace()
    {
        openSubscribed();
        push("message.updated", message(301, 3, QStringLiteral("お疲れさまです（訂正）")));
        push("message.updated", message(999, 3, QStringLiteral("一覧にない")));
        push("message.sent", message(404, 8, QStringLiteral("目印")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 404}));
        QCOMPARE(_screen->messageModel()->messageAt(0).content(),
                 QStringLiteral("お疲れさまです（訂正）"));
        // The new message marks the room read once more; the edits mark nothing read.
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 2);
        QTest::qWait(30);
        QCOMPARE(seen(FakeChatHub::markRead(roomId)), 2);
    }

    // The hub's pages shift as messages come in; after a live message and an own send, the next
    // older page repeats the two oldest listed ones, and the list holds each message once. The
    // messages in sight stay where they were.
    void anOlderPageAfterNewMessagesListsNoDuplicate()
    {
        chat().answer(FakeChatHub::messages(roomId), page(messages(51, 100)));
        openSubscribed();
        push("message.sent", message(101, 8, QStringLiteral("新着です")));
        QTRY_COMPARE(shownIds().size(), 51);

        // The user's own message reaches the list through the backfill after a resume.
        QJsonArray newest = messages(53, 101);
        newest.append(message(102, me, QStringLiteral("私からの送信です")));
        chat().answer(FakeChatHub::messages(roomId), page(newest));
        _world->signNext(2, channel);
        pauseAndResume();
        QTRY_VERIFY(subscribedOn(2));
        QTRY_COMPARE(shownIds(), idRange(51, 102));
        // The backfill scrolls to its end a turn later: the user's wheel comes after that.
        QTRY_COMPARE(_screen->messageList()->distanceToEnd(), 0);

        chat().answer(FakeChatHub::messages(roomId), page(messages(3, 52)));
        chat().setDefault(FakeChatHub::messages(roomId), page(QJsonArray()));
        wheelToTop();
        QTRY_COMPARE(shownIds().size(), 100);
        QCOMPARE(shownIds(), idRange(3, 102));
        QCOMPARE(_screen->page(), 2);
        const QList<FakeHub::Request> pages = chat().seen(FakeChatHub::messages(roomId));
        QCOMPARE(pages.at(2).query().queryItemValue("page"), QStringLiteral("2"));

        // Message 51 was the first in sight, at the top (under the list's top space and the
        // spinner row); it still stands there.
        MessageListView *list = _screen->messageList();
        QVERIFY(list->offset() > ChatRoomScreen::olderPageReach);
        const int row51 = int(idRange(3, 102).indexOf(51));
        const int top = list->rowRect(row51).top();
        QVERIFY2(top >= 0 && top <= MessageListView::edgeSpace + MessageListView::spinnerRowHeight,
                 qPrintable(QString::number(top)));
        QVERIFY(!find<QWidget>("olderPageSpinner")->isVisible());
    }

    // Paging ends at an empty page and is not asked for again; a failed page is asked for again
    // at the next scroll to the top, with the same number.
    void pagingStopsAtAnEmptyPageAndRetriesAFailedOne()
    {
        chat().answer(FakeChatHub::messages(roomId), page(messages(51, 100)));
        chat().answer(FakeChatHub::messages(roomId), Response::json(500, QJsonObject()));
        chat().answer(FakeChatHub::messages(roomId), page(messages(1, 50)));
        chat().setDefault(FakeChatHub::messages(roomId), page(QJsonArray()));
        openSubscribed();
        wheelToTop();
        QTRY_COMPARE(seen(FakeChatHub::messages(roomId)), 2);
        QTRY_VERIFY(!find<QWidget>("olderPageSpinner")->isVisible());
        QCOMPARE(shownIds().size(), 50);
        wheel(-1);
        wheel(1);
        QTRY_COMPARE(shownIds().size(), 100);
        wheelToTop();
        QTRY_COMPARE(seen(FakeChatHub::messages(roomId)), 4);
        QTRY_VERIFY(!_screen->hasMore());
        wheel(1);
        wheelToTop();
        QTest::qWait(50);
        QCOMPARE(seen(FakeChatHub::messages(roomId)), 4);
        QStringList asked;
        for (const FakeHub::Request &request : chat().seen(FakeChatHub::messages(roomId)))
            asked.append(request.query().queryItemValue("page"));
        QCOMPARE(asked, (QStringList{"1", "2", "2", "3"}));
        QCOMPARE(_screen->page(), 2);
    }

    // The connection drops and comes back by itself: the channel is subscribed again, what was
    // missed is fetched once, and live events arrive on the new connection.
    void aReconnectBackfillsWhatWasMissedOnce()
    {
        openSubscribed();
        QCOMPARE(seen(FakeChatHub::messages(roomId)), 1);
        QJsonArray missed = messages(301, 302);
        missed.append(message(303, 8, QStringLiteral("切断中の投稿")));
        chat().setDefault(FakeChatHub::messages(roomId), page(missed));
        _world->signNext(2, channel);
        server().abort(1);
        QTRY_VERIFY_WITH_TIMEOUT(subscribedOn(2), 5'000);
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
        QTRY_COMPARE(seen(FakeChatHub::messages(roomId)), 2);
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 2);

        push("message.sent", message(304, 3, QStringLiteral("再接続後の投稿")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303, 304}));
        QCOMPARE(seen(FakeChatHub::messages(roomId)), 2);
        QCOMPARE(server().connectionCount(), 2);
        // What was caught up is shown in the open room and marked read, as the live message is.
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 3);
    }

    // A send the hub holds past the composer's wait and then stores: the row stays as
    // "未確認" (nothing is put back to be sent twice), the text typed meanwhile stays, and the
    // hub's copy, over the realtime channel or caught up after a reconnect, takes the row's
    // place: one message on screen, one send on the wire.
    void aSendHeldPastTheLimitEndsAsOneMessage_data()
    {
        QTest::addColumn<bool>("overRealtime");
        QTest::newRow("the copy over the realtime channel") << true;
        QTest::newRow("the copy caught up after a reconnect") << false;
    }

    void aSendHeldPastTheLimitEndsAsOneMessage()
    {
        QFETCH(bool, overRealtime);
        const QString sent = QStringLiteral("見積書を送付しました");
        const QString typedMeanwhile = QStringLiteral("次の件ですが");
        openSubscribed();
        _screen->composer()->setAnswerWait(milliseconds(400));
        chat().answer(FakeChatHub::send(),
                      Response::json(201, QJsonObject{{"data", message(303, me, sent)}})
                              .withDelay(1'500));
        _screen->composer()->textField()->setFocus();
        typeIntoComposer(sent);
        QTest::keyClick(_screen->composer()->textField(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(seen(FakeChatHub::send()), 1);
        typeIntoComposer(typedMeanwhile);

        const MessageListModel *list = _screen->messageModel();
        QTRY_VERIFY(!_screen->composer()->isSending());
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);
        QCOMPARE(_screen->composer()->textField()->toPlainText(), typedMeanwhile);
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("メッセージがサーバーに届いたか、まだ確認できていません。"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_send_unconfirmed"))
                         .isEmpty());

        if (overRealtime) {
            push("message.sent", message(303, me, sent));
        } else {
            QJsonArray newest = messages(301, 302);
            newest.append(message(303, me, sent));
            chat().setDefault(FakeChatHub::messages(roomId), page(newest));
            _world->signNext(2, channel);
            server().abort(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shownIds() == (QList<qint64>{301, 302, 303}), 5'000);
        QCOMPARE(rowsWith(sent), 1);
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::sent);
        QCOMPARE(_screen->composer()->textField()->toPlainText(), typedMeanwhile);
        QTest::qWait(1'200); // the held answer comes after the copy and changes nothing
        QCOMPARE(seen(FakeChatHub::send()), 1);
        QCOMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
    }

    // A send the hub holds past the composer's wait and then fails with a 500 without storing
    // it: the row stays "未確認" (a 500 proves nothing) until the conversation catches up (a
    // reconnect's backfill, or the first page of the room opened again). The hub's newest
    // messages lack it, so the row is failed and offers its text back: sent again, or put back
    // in front of what is typed meanwhile. Nothing typed is lost, and nothing goes to the hub
    // twice.
    void aSendTheHubNeverStoredIsOfferedBack_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("caught up by a reconnect, sent again") << false;
        QTest::newRow("caught up by opening the room again, put back") << true;
    }

    void aSendTheHubNeverStoredIsOfferedBack()
    {
        QFETCH(bool, reopen);
        const QString lost = QStringLiteral("見積書を送付しました");
        const QString typed = QStringLiteral("追記です");
        // The hub is done with it once it answered.
        UnsettledSends::instance().setStillHandledFor(milliseconds(0));
        openSubscribed();
        _screen->composer()->setAnswerWait(milliseconds(400));
        chat().answer(
                FakeChatHub::send(),
                Response::json(500, QJsonObject{{"message", "Server Error"}}).withDelay(1'000));
        sendFromComposer(lost);
        QTRY_COMPARE(seen(FakeChatHub::send()), 1);
        QTRY_VERIFY(!_screen->composer()->isSending());
        QCOMPARE(_screen->messageModel()->messageAt(2).sendStatus(),
                 MessageSendStatus::unconfirmed);
        QVERIFY(composerText().isEmpty());
        // The hub's 500 proves nothing: nothing is known yet.
        QTest::qWait(900);
        QCOMPARE(_screen->messageModel()->messageAt(2).sendStatus(),
                 MessageSendStatus::unconfirmed);

        if (reopen) {
            Navigator::popPage(_screen);
            QVERIFY(Settle::untilDeleted(_screen));
            openSubscribed(quickOptions(), room(), 2);
        } else {
            _world->signNext(2, channel);
            server().abort(1);
            QTRY_VERIFY_WITH_TIMEOUT(subscribedOn(2), 5'000);
        }
        const MessageListModel *list = _screen->messageModel();
        QTRY_VERIFY(list->count() == 3
                    && list->messageAt(2).sendStatus() == MessageSendStatus::failed);
        QCOMPARE(shownIds(), (QList<qint64>{301, 302, -1}));
        QCOMPARE(list->messageAt(2).content(), lost);
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("送信できなかったメッセージがあります。「再送信」か「入力欄に戻す」"
                                "を選んでください"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_send_failed")).isEmpty());

        _screen->composer()->textField()->setFocus();
        typeIntoComposer(typed);
        if (reopen) {
            clickRowPart(2, &MessageRowLayout::takeBackAction);
            QCOMPARE(composerText(), lost + QLatin1Char('\n') + typed);
            QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
            QCOMPARE(seen(FakeChatHub::send()), 1);
        } else {
            // A newer own message first; the failed row then goes again as the newest send.
            chat().answer(FakeChatHub::send(),
                          Response::json(201, QJsonObject{{"data", message(303, me, typed)}}));
            QTest::keyClick(_screen->composer()->textField(), Qt::Key_Return, Qt::ControlModifier);
            QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, -1, 303}));
            chat().answer(FakeChatHub::send(),
                          Response::json(201, QJsonObject{{"data", message(304, me, lost)}}));
            clickRowPart(2, &MessageRowLayout::resendAction);
            QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303, 304}));
            QCOMPARE(list->messageAt(3).sendStatus(), MessageSendStatus::sent);
            QCOMPARE(list->messageAt(3).content(), lost);
            QCOMPARE(seen(FakeChatHub::send()), 3);
            QCOMPARE(rowsWith(lost), 1);
            QVERIFY(composerText().isEmpty());
        }
    }

    // The hub stores the message and pushes it, then its answer is a gateway's 504, or never
    // comes: the hub's copy has confirmed the row, so the composer is free at once, and the late
    // failure shows nothing, puts nothing back and sends nothing twice.
    void aLateFailureAfterTheHubsCopyChangesNothing_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::newRow("504 after the copy")
                << Response::json(504, QJsonObject{{"message", "Gateway Timeout"}}).withDelay(700);
        QTest::newRow("no answer")
                << Response::json(201, QJsonObject{{"data", message(303, me, "x")}})
                           .withDelay(60'000);
    }

    void aLateFailureAfterTheHubsCopyChangesNothing()
    {
        QFETCH(Response, answer);
        const QString text = QStringLiteral("見積書を送付しました");
        const QString next = QStringLiteral("続けて送ります");
        openSubscribed();
        chat().answer(FakeChatHub::send(), answer);
        chat().answer(FakeChatHub::send(),
                      Response::json(201, QJsonObject{{"data", message(304, me, next)}}));
        sendFromComposer(text);
        QTRY_COMPARE(seen(FakeChatHub::send()), 1);
        QVERIFY(_screen->composer()->isSending());
        push("message.sent", message(303, me, text));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
        QCOMPARE(_screen->messageModel()->messageAt(2).sendStatus(), MessageSendStatus::sent);
        QVERIFY(!_screen->composer()->isSending());

        sendFromComposer(next);
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303, 304}));
        QVERIFY(!_screen->composer()->isSending());
        QTest::qWait(900); // the 504 arrives meanwhile
        QVERIFY2(!shownAppMessage().startsWith(QStringLiteral("送信に失敗しました")),
                 qPrintable(shownAppMessage()));
        QVERIFY(composerText().isEmpty());
        QCOMPARE(seen(FakeChatHub::send()), 2);
        QCOMPARE(rowsWith(text), 1);
        QCOMPARE(shownIds(), (QList<qint64>{301, 302, 303, 304}));
    }

    // The hub stores and pushes the message, but the answer to the send that comes first is a
    // gateway's error, or another answer that proves nothing: the row stays
    // "未確認", nothing is put back and no failure is shown; the hub's copy, arriving late over
    // the realtime channel, takes the row's place. One message listed, one send on the wire.
    void aFailureThatProvesNothingWaitsForTheHubsCopy_data()
    {
        QTest::addColumn<Response>("answer");
        for (const int status : {502, 503, 504, 500, 408}) {
            QTest::addRow("%d", status) << Response::raw(
                    status, "<html><body>upstream error</body></html>", "text/html");
        }
        QTest::newRow("201 with a body that is no message") << Response::raw(201, "OK");
    }

    void aFailureThatProvesNothingWaitsForTheHubsCopy()
    {
        QFETCH(Response, answer);
        const QString text = QStringLiteral("見積書を送付しました");
        openSubscribed();
        chat().answer(FakeChatHub::send(), answer);
        sendFromComposer(text);
        QTRY_COMPARE(seen(FakeChatHub::send()), 1);
        QTRY_VERIFY(!_screen->composer()->isSending());
        const MessageListModel *list = _screen->messageModel();
        QCOMPARE(shownIds(), (QList<qint64>{301, 302, -1}));
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);
        QVERIFY(composerText().isEmpty());
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("メッセージがサーバーに届いたか、まだ確認できていません。"));

        push("message.sent", message(303, me, text));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::sent);
        QCOMPARE(rowsWith(text), 1);
        QCOMPARE(seen(FakeChatHub::send()), 1);
        QVERIFY(composerText().isEmpty());
        QVERIFY(!shownAppMessage().startsWith(QStringLiteral("送信に失敗しました")));
        // The words that it was not confirmed go with the row's ✓, before their time is up.
        QTRY_VERIFY(shownAppMessage()
                    != QStringLiteral("メッセージがサーバーに届いたか、まだ確認できていません。"));
    }

    // What proves that the hub did not store the message: its refusal (with its own reason), or
    // a request that never reached it. The text goes back at once with the reason, no row stays.
    void aRefusalOffersTheTextBack_data()
    {
        QTest::addColumn<Response>("answer"); // status 0: the hub cannot be reached
        QTest::addColumn<QString>("shown");
        QTest::newRow("422 with the hub's reason")
                << Response::json(422,
                                  QJsonObject{{"message", "The given data was invalid."},
                                              {"errors",
                                               QJsonObject{{"message",
                                                            QJsonArray{"メッセージは"
                                                                       "5000文字以内で"
                                                                       "入力してくださ"
                                                                       "い。"}}}}})
                << QStringLiteral(
                           "送信に失敗しました: メッセージは5000文字以内で入力してください。");
        QTest::newRow("429") << Response::json(429, QJsonObject{{"message", "Too Many Attempts."}})
                             << QStringLiteral("送信に失敗しました: Too Many Attempts.");
        QTest::newRow("403") << Response::json(403, QJsonObject())
                             << QStringLiteral("送信に失敗しました: 権限がありません");
        QTest::newRow("the hub not reached")
                << Response::empty(0)
                << QStringLiteral("送信に失敗しました: 通信できませんでした。電波状況をご確認"
                                  "ください。");
    }

    void aRefusalOffersTheTextBack()
    {
        QFETCH(Response, answer);
        QFETCH(QString, shown);
        const QString text = QStringLiteral("見積書を送付しました");
        openSubscribed();
        if (answer.status == 0)
            hub().setRefusing(true);
        else
            chat().answer(FakeChatHub::send(), answer);
        sendFromComposer(text);
        QTRY_VERIFY(!_screen->composer()->isSending());
        hub().setRefusing(false);
        QCOMPARE(shownAppMessage(), shown);
        QCOMPARE(composerText(), text);
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
        // Kept, without a row, until the text offered back is sent or discarded.
        QCOMPARE(UnsettledSends::instance().ofRoom(roomId).size(), 1);
        QVERIFY(!UnsettledSends::instance().ofRoom(roomId).first().listed);
        QCOMPARE(seen(FakeChatHub::send()), answer.status == 0 ? 0 : 1);
    }

    // A send without an answer while the user stays in the room (late, or a gateway's 502):
    // the room asks for its newest page again after the check's wait, without a reconnect or a
    // reopen, and the row settles by what the page shows: the hub's copy in its place, or failed
    // with its text offered back. A page that cannot tell yet leaves it for the next check,
    // after twice the wait.
    void anUnansweredSendSettlesWhileTheRoomStaysOpen_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("firstPageCannotTell");
        QTest::newRow("the hub has it, its answer late") << true << false;
        QTest::newRow("a gateway's 502, the hub lacks it") << false << false;
        QTest::newRow("the hub has it, seen at the second check") << true << true;
    }

    void anUnansweredSendSettlesWhileTheRoomStaysOpen()
    {
        QFETCH(bool, stored);
        QFETCH(bool, firstPageCannotTell);
        const QString text = QStringLiteral("見積書を送付しました");
        UnsettledSends::instance().setStillHandledFor(milliseconds(0));
        ChatRoomScreen::Options options = quickOptions();
        options.unconfirmedCheck = milliseconds(200);
        openSubscribed(options);
        _screen->composer()->setAnswerWait(milliseconds(300));
        auto *check = find<QTimer>(QStringLiteral("unconfirmedCheckTimer"));
        QVERIFY(check && !check->isActive());
        chat().answer(FakeChatHub::send(),
                      stored ? Response::json(201, QJsonObject{{"data", message(303, me, text)}})
                                       .withDelay(60'000)
                             : Response::json(502, QJsonObject{{"message", "Bad Gateway"}}));
        QJsonArray newest = messages(301, 302);
        if (stored)
            newest.append(message(303, me, text));
        if (firstPageCannotTell)
            chat().answer(FakeChatHub::messages(roomId), page(messages(401, 450)));
        chat().setDefault(FakeChatHub::messages(roomId), page(newest));
        sendFromComposer(text);
        QTRY_VERIFY(!_screen->composer()->isSending());
        const MessageListModel *list = _screen->messageModel();
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);

        if (firstPageCannotTell) {
            QTRY_COMPARE(seen(FakeChatHub::messages(roomId)), 2);
            QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);
        }
        const int checks = firstPageCannotTell ? 3 : 2;
        if (stored) {
            QTRY_VERIFY(shownIds().contains(303));
            QVERIFY(!shownIds().contains(-1));
            QCOMPARE(rowsWith(text), 1);
            QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::sent);
        } else {
            QTRY_COMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::failed);
            QCOMPARE(shownAppMessage(),
                     QStringLiteral("送信できなかったメッセージがあります。「再送信」か「入力欄に"
                                    "戻す」を選んでください"));
        }
        QCOMPARE(seen(FakeChatHub::messages(roomId)), checks);
        // Settled: no further check; the wait doubled after the page that could not tell.
        QVERIFY(!check->isActive());
        QCOMPARE(check->interval(), firstPageCannotTell ? 400 : 200);
        QCOMPARE(seen(FakeChatHub::send()), 1);
        QCOMPARE(server().connectionCount(), 1);
    }

    // A hub that holds a send far past the composer's wait (42 s on a busy hub; shorter here)
    // and then stores it: the row reads "未確認" meanwhile, and the room's checks of its newest
    // page, which lacks the message all along, never fail the row nor offer it to be sent again
    // while its request runs; the answer then confirms it. One message, one send.
    void aSendTheHubHoldsIsNeverFailedMeanwhile()
    {
        const QString text = QStringLiteral("見積書を送付しました");
        ChatRoomScreen::Options options = quickOptions();
        options.unconfirmedCheck = milliseconds(100);
        options.longestUnconfirmedCheck = milliseconds(200);
        openSubscribed(options);
        _screen->composer()->setAnswerWait(milliseconds(300));
        chat().answer(FakeChatHub::send(),
                      Response::json(201, QJsonObject{{"data", message(303, me, text)}})
                              .withDelay(2'500));
        QList<MessageSendStatus> statuses;
        QObject watcher;
        connect(&UnsettledSends::instance(), &UnsettledSends::changed, &watcher,
                [&statuses](quint64 localId) {
                    if (const UnsettledSends::Send *send = UnsettledSends::instance().find(localId))
                        statuses.append(send->shown.sendStatus());
                });
        sendFromComposer(text);
        QTRY_VERIFY(!_screen->composer()->isSending());
        const MessageListModel *list = _screen->messageModel();
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);
        // The room checks its newest page again and again meanwhile.
        QTRY_VERIFY(seen(FakeChatHub::messages(roomId)) >= 4
                    || list->messageAt(2).sendStatus() != MessageSendStatus::unconfirmed);
        QCOMPARE(list->messageAt(2).sendStatus(), MessageSendStatus::unconfirmed);

        QTRY_VERIFY_WITH_TIMEOUT(shownIds() == (QList<qint64>{301, 302, 303}), 5'000);
        QCOMPARE(rowsWith(text), 1);
        QCOMPARE(statuses, QList<MessageSendStatus>{MessageSendStatus::unconfirmed});
        QCOMPARE(seen(FakeChatHub::send()), 1);
        QVERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
    }

    // A send the hub takes, announces over the realtime channel and then answers by cutting the
    // connection, with a FIN or with a reset (as from a crashed hub's kernel), however often it
    // would: the request goes once, its copy takes the row's place, and nothing is offered to
    // be sent again.
    void aSendCutAfterTheHubStoredItIsOneMessage_data()
    {
        QTest::addColumn<FakeHub::Response::Cut>("cut");
        QTest::newRow("FIN") << FakeHub::Response::Cut::fin;
        QTest::newRow("reset") << FakeHub::Response::Cut::reset;
    }

    void aSendCutAfterTheHubStoredItIsOneMessage()
    {
        QFETCH(FakeHub::Response::Cut, cut);
        const QString text = QStringLiteral("見積書を送付しました");
        openSubscribed();
        for (int time = 0; time < 4; ++time)
            chat().answer(FakeChatHub::send(), Response::cutWith(cut).withDelay(300));
        sendFromComposer(text);
        QTRY_COMPARE(seen(FakeChatHub::send()), 1);
        push("message.sent", message(303, me, text));
        QTRY_VERIFY(!_screen->composer()->isSending());
        QTRY_VERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
        QTest::qWait(300);
        QCOMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
        QCOMPARE(rowsWith(text), 1);
        QCOMPARE(_screen->messageModel()->messageAt(2).sendStatus(), MessageSendStatus::sent);
        QVERIFY(composerText().isEmpty());
        QCOMPARE(seen(FakeChatHub::send()), 1);
    }

    // The first page failed (500), so the error panel stands where the messages would; a live
    // message or a reconnect's backfill adds messages the user does not see: the room stays
    // unread until a retry shows them.
    void nothingUnderTheErrorViewMarksTheRoomRead_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("a live message") << true;
        QTest::newRow("a reconnect's backfill") << false;
    }

    void nothingUnderTheErrorViewMarksTheRoomRead()
    {
        QFETCH(bool, live);
        chat().answer(FakeChatHub::messages(roomId),
                      Response::json(500, QJsonObject{{"message", "Server Error"}}));
        openSubscribed();
        QCOMPARE(body(), QStringLiteral("messagesErrorView"));
        if (live) {
            push("message.sent", message(303, 3, QStringLiteral("至急ご確認ください")));
        } else {
            _world->signNext(2, channel);
            server().abort(1);
            QTRY_VERIFY_WITH_TIMEOUT(subscribedOn(2), 5'000);
        }
        QTRY_VERIFY(_screen->messageModel()->count() > 0);
        QTest::qWait(200);
        QCOMPARE(body(), QStringLiteral("messagesErrorView"));
        QCOMPARE(seen(FakeChatHub::markRead(roomId)), 0);

        QVERIFY(click("messagesRetryButton"));
        QTRY_COMPARE(body(), QStringLiteral("messageList"));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);
    }

    // The connection freezes without closing: the client notices after the server's activity
    // timeout (1 s here) and the pong limit, connects again, and what was missed is caught up
    // and marked read.
    void aFrozenConnectionIsReplacedAndCaughtUp()
    {
        server().setActivityTimeout(milliseconds(1'000), milliseconds(30'000));
        openSubscribed(freezeWatchingOptions());
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);
        QJsonArray missed = messages(301, 302);
        missed.append(message(306, 8, QStringLiteral("回線が止まっていた間の投稿")));
        chat().setDefault(FakeChatHub::messages(roomId), page(missed));
        _world->signNext(2, channel);
        const qint64 frozenAt = server().elapsedMs();
        server().freeze(1);

        QTRY_VERIFY_WITH_TIMEOUT(subscribedOn(2), 5'000);
        QVERIFY2(server().connection(2).openedAtMs - frozenAt <= 1'000 + 300 + 300,
                 qPrintable(QString::number(server().connection(2).openedAtMs - frozenAt)));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 306}));
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 2);
        push("message.sent", message(307, 3, QStringLiteral("復旧後の投稿")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 306, 307}));
    }

    // A server that refuses every connection (a wrong application key): the refusal is logged
    // with its code, the retries go on, and the user is told once that live updates are off.
    void aRefusedConnectionTellsTheUserOnce()
    {
        ChatRoomScreen::Options options = quickOptions();
        options.realtime.backoffStep = milliseconds(20);
        options.realtime.appKey = QStringLiteral("wrongkey000000000000");
        open(options);
        QTRY_VERIFY_WITH_TIMEOUT(server().connectionCount() >= 6, 10'000);
        QCOMPARE(shownAppMessage(), liveUpdatesOff);
        QCOMPARE(_world->log.count("リアルタイム更新を停止中と通知"), 1);
        QVERIFY(_world->log.contains(
                "ReverbService: サーバーがエラーを通知 code=4001 message=App key"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_live_updates_off"))
                         .isEmpty());
        // The messages came by the hub all the same.
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
        // The notice's button fetches the newest page again.
        chat().answer(FakeChatHub::messages(roomId), page(messages(301, 303)));
        const int pages = seen(FakeChatHub::messages(roomId));
        auto *reload = currentAppMessage()->findChild<QPushButton *>("AppMessageAction");
        QVERIFY(reload);
        QCOMPARE(reload->text(), QStringLiteral("再読み込み"));
        reload->click();
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 303}));
        QCOMPARE(seen(FakeChatHub::messages(roomId)), pages + 1);
    }

    // A server that refuses the room's subscription on every connection ("pusher:error" 4009,
    // the connection staying up): the retries go on and the user is told once, as for refused
    // connections.
    void aRefusedSubscriptionTellsTheUserOnce()
    {
        ChatRoomScreen::Options options = quickOptions();
        options.realtime.backoffStep = milliseconds(20);
        server().refuseSubscriptions(1'000, PusherTestServer::SubscriptionRefusal::unauthorized);
        for (int connection = 1; connection <= 6; ++connection)
            _world->signNext(connection, channel);
        open(options);
        QTRY_VERIFY_WITH_TIMEOUT(server().connectionCount() >= 4, 10'000);
        QTRY_COMPARE(shownAppMessage(), liveUpdatesOff);
        QCOMPARE(_world->log.count("リアルタイム更新を停止中と通知"), 1);
        QVERIFY(_world->log.contains(
                "ReverbService: 購読を拒否された channel=private-chat.room-12"));
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
    }

    // A resume opens a new connection in place of the old one (closed with 1000) and fetches
    // what came meanwhile, without listing a message twice.
    void aResumeReconnectsAndBackfills()
    {
        openSubscribed();
        QJsonArray meanwhile = messages(301, 302);
        meanwhile.append(message(305, 3, QStringLiteral("バックグラウンド中の投稿")));
        chat().setDefault(FakeChatHub::messages(roomId), page(meanwhile));
        _world->signNext(2, channel);
        pauseAndResume();
        QTRY_VERIFY(subscribedOn(2));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 305}));
        QTRY_VERIFY(!server().connection(1).open);
        QCOMPARE(server().connection(1).closeCode, 1000);
        // Focus moving to another window and back is no pause.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(100);
        QCOMPARE(server().connectionCount(), 2);
    }

    // The room's deletion: one notice and the conversation closes, unless another page lies
    // above it (the room settings here), where nothing happens.
    void roomDeletedClosesOnceWhenOnTop_data()
    {
        QTest::addColumn<bool>("settingsOnTop");
        QTest::newRow("conversation on top") << false;
        QTest::newRow("settings above it") << true;
    }

    void roomDeletedClosesOnceWhenOnTop()
    {
        QFETCH(bool, settingsOnTop);
        openSubscribed();
        if (settingsOnTop) {
            QVERIFY(click("settingsAction"));
            QTRY_VERIFY(qobject_cast<ChatRoomSettingsScreen *>(navigator()->topPage()));
        }
        push("room.deleted", QJsonObject{{"room_id", roomId}});
        push("room.deleted", QJsonObject{{"room_id", roomId}});
        if (!settingsOnTop) {
            QVERIFY(Settle::untilDeleted(_screen));
            QCOMPARE(shownAppMessage(), QStringLiteral("このルームは削除されました"));
            QCOMPARE(bannersShown(), 1);
            QVERIFY(_closed->has_value());
            QTRY_VERIFY(!server().connection(1).open);
            return;
        }
        push("message.sent", message(406, 8, QStringLiteral("目印")));
        QTRY_COMPARE(shownIds().size(), 3);
        QVERIFY(_screen);
        QCOMPARE(bannersShown(), 0);
        QVERIFY(qobject_cast<ChatRoomSettingsScreen *>(navigator()->topPage()));
    }

    // A first page refused as not found means the room is gone: by the status, or by the
    // hub's not-found text; other failures show the error panel, whose button loads again.
    void aFirstPageNotFoundClosesTheRoom_data()
    {
        QTest::addColumn<Response>("refusal");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("404 with the hub's text")
                << Response::json(404, QJsonObject{{"message", "データが見つかりません"}}) << true
                << "";
        QTest::newRow("404 worded otherwise")
                << Response::json(404, QJsonObject{{"message", "ルームは存在しません"}}) << true
                << "";
        QTest::newRow("the not-found text under another status")
                << Response::json(410, QJsonObject{{"message", "ルームが見つかりませんでした"}})
                << true << "";
        QTest::newRow("a server error")
                << Response::json(500, QJsonObject{{"message", "ただいま混み合っています"}})
                << false << "ただいま混み合っています";
        QTest::newRow("a page body that is not a list")
                << Response::json(200, QJsonObject{{"messages", QJsonObject{{"data", "none"}}}})
                << false << "";
    }

    void aFirstPageNotFoundClosesTheRoom()
    {
        QFETCH(Response, refusal);
        QFETCH(bool, closes);
        QFETCH(QString, shown);
        chat().answer(FakeChatHub::messages(roomId), refusal);
        open();
        if (closes) {
            QVERIFY(Settle::untilDeleted(_screen));
            QCOMPARE(shownAppMessage(), QStringLiteral("このルームは削除されました"));
            return;
        }
        QTRY_COMPARE(body(), QStringLiteral("messagesErrorView"));
        const QString text = find<QLabel>("messagesErrorText")->text();
        QVERIFY(!text.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(text, shown);
        QVERIFY(_world->log.contains("userFacingError: "));
        // Messages the user was not shown stay unread: the start went on to the members, and
        // no read mark reached the hub.
        QTRY_COMPARE(_screen->roomUsers().size(), 2);
        QCOMPARE(seen(FakeChatHub::markRead(roomId)), 0);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_error")).isEmpty());

        QVERIFY(click("messagesRetryButton"));
        QTRY_COMPARE(body(), QStringLiteral("messageList"));
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
        QVERIFY(!_screen->error());
        QTRY_COMPARE(seen(FakeChatHub::markRead(roomId)), 1);
    }

    // The not-found failure while the room settings lie above the conversation: the error
    // panel, and the conversation stays.
    void aFirstPageNotFoundUnderAnotherPageKeepsTheRoom()
    {
        chat().answer(FakeChatHub::messages(roomId),
                      Response::json(404, QJsonObject{{"message", "データが見つかりません"}})
                              .withDelay(400));
        open();
        QVERIFY(click("settingsAction"));
        QTRY_VERIFY(qobject_cast<ChatRoomSettingsScreen *>(navigator()->topPage()));
        QTRY_COMPARE(body(), QStringLiteral("messagesErrorView"));
        QCOMPARE(find<QLabel>("messagesErrorText")->text(),
                 QStringLiteral("データが見つかりません"));
        QTest::qWait(50);
        QVERIFY(_screen);
        QCOMPARE(bannersShown(), 0);
    }

    // An empty room says so and asks for no older page.
    void anEmptyRoomAsksForNoOlderPage()
    {
        chat().setDefault(FakeChatHub::messages(roomId), page(QJsonArray()));
        openSubscribed();
        QCOMPARE(body(), QStringLiteral("messagesEmptyView"));
        QCOMPARE(find<QLabel>("messagesEmptyView")->text(),
                 QStringLiteral("メッセージはありません"));
        wheel(1);
        QTest::qWait(50);
        QCOMPARE(seen(FakeChatHub::messages(roomId)), 1);

        // The first message to come in replaces the empty text with the list.
        push("message.sent", message(410, 8, QStringLiteral("はじめまして")));
        QTRY_COMPARE(body(), QStringLiteral("messageList"));
    }

    // Bad input is logged and dropped: a message frame that cannot be read, a frame for another
    // room, and a message without an id shown once however often it comes.
    void dropsBadRealtimeInput()
    {
        openSubscribed();
        const QString otherRoom = QStringLiteral("private-chat.room-99");
        const auto raw = [this](const QString &frameChannel, const QString &event,
                                const QJsonValue &data) {
            const QJsonObject frame{{"event", event}, {"channel", frameChannel}, {"data", data}};
            server().sendText(1, QString::fromUtf8(QJsonDocument(frame).toJson()));
        };
        raw(otherRoom, "message.sent",
            QString::fromUtf8(QJsonDocument(message(420, 8, "他の部屋")).toJson()));
        raw(otherRoom, "room.deleted", QJsonObject());
        push("message.sent", "{not json");
        push("message.sent", QJsonObject{{"id", 421}, {"sender_avatar_url", 5}});
        server().sendText(1, QStringLiteral("[1,2,3]"));
        QJsonObject withoutId = message(0, 8, QStringLiteral("idのない投稿"));
        withoutId.remove("id");
        push("message.sent", withoutId);
        push("message.sent", withoutId);
        push("message.sent", message(422, 3, QStringLiteral("目印")));
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, -1, 422}));
        QVERIFY(_screen);
        QCOMPARE(bannersShown(), 0);
        QCOMPARE(_world->log.count("別のチャンネルのイベントを破棄 channel=private-chat.room-99"),
                 2);
        QCOMPARE(_world->log.count("メッセージを読み取れず破棄 event=message.sent"), 2);
        QCOMPARE(_world->log.count("id のないメッセージ event=message.sent"), 1);

        // The backfill does not list it again either, nor a repeated id of its page.
        QJsonArray again = messages(301, 302);
        again.append(withoutId);
        again.append(message(422, 3, QStringLiteral("目印")));
        again.append(message(423, 8, QStringLiteral("新着")));
        again.append(message(423, 8, QStringLiteral("新着")));
        chat().setDefault(FakeChatHub::messages(roomId), page(again));
        _world->signNext(2, channel);
        pauseAndResume();
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, -1, 422, 423}));
        QVERIFY(_world->log.contains("ChatRoomScreen._backfillMessages: id のないメッセージ 1 件"));
    }

    // The hint shows in the chat flavour for a room without a number, not for a DM or a room
    // with a number, nor in the phone flavour.
    void showsThePhoneHintWhereItHelps_data()
    {
        QTest::addColumn<int>("flavour");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("shown");
        const QJsonObject noNumber{{"has_phone_number", false}};
        QTest::newRow("chat, no number") << int(AppVariant::chat) << room(noNumber) << true;
        QTest::newRow("chat, a number")
                << int(AppVariant::chat) << room({{"has_phone_number", true}}) << false;
        QTest::newRow("chat, secret DM")
                << int(AppVariant::chat) << room({{"has_phone_number", false}, {"type", "secret"}})
                << false;
        QTest::newRow("phone flavour") << int(AppVariant::sip) << room(noNumber) << false;
    }

    void showsThePhoneHintWhereItHelps()
    {
        QFETCH(int, flavour);
        QFETCH(QJsonObject, json);
        QFETCH(bool, shown);
        AppVariant::setCurrent(AppVariant::Value(flavour));
        open(quickOptions(), json);
        QCOMPARE(find<QWidget>("phoneHint")->isVisible(), shown);
        QCOMPARE(_screen->showsPhoneHint(), shown);
        const bool secret = json.value("type") == QLatin1String("secret");
        QCOMPARE(find<QWidget>("secretBanner") != nullptr, secret);
        QCOMPARE(find<QWidget>("settingsAction") != nullptr, !secret);
    }

    // "閉じる" hides the hint for this room for good, also after a restart; other rooms still
    // show it, and the hint's "設定" opens the room settings.
    void aClosedHintStaysClosedAfterARestart()
    {
        const QJsonObject noNumber = room({{"has_phone_number", false}});
        open(quickOptions(), noNumber);
        QVERIFY(find<QWidget>("phoneHint")->isVisible());
        QVERIFY(click("phoneHintClose"));
        QVERIFY(!find<QWidget>("phoneHint")->isVisible());
        QCOMPARE(PreferencesStore::getStringList(PreferenceKeys::chatPhoneHintDismissedRooms),
                 std::optional<QStringList>(QStringList{"12"}));

        navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        QVERIFY(PreferencesStore::openAt(_world->preferences.path()).ok);
        open(quickOptions(), noNumber);
        QVERIFY(!find<QWidget>("phoneHint")->isVisible());
        navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));

        QJsonObject other = noNumber;
        other.insert("id", 13);
        chat().serveRoom(13);
        open(quickOptions(), other);
        QVERIFY(find<QWidget>("phoneHint")->isVisible());
        QVERIFY(click("phoneHintSettings"));
        QTRY_VERIFY(qobject_cast<ChatRoomSettingsScreen *>(navigator()->topPage()));
    }

    // What the room settings page closes with: "deleted" closes the conversation too, a change
    // shows the room as the hub has it now, anything else leaves it as it is.
    void actsOnTheSettingsResult_data()
    {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("title");
        QTest::newRow("deleted") << QVariant(QStringLiteral("deleted")) << true << "";
        QTest::newRow("changed") << QVariant(true) << false << "営業部（東京）";
        QTest::newRow("unchanged") << QVariant(false) << false << "営業部";
        QTest::newRow("anything else") << QVariant(QStringLiteral("other")) << false << "営業部";
    }

    void actsOnTheSettingsResult()
    {
        QFETCH(QVariant, result);
        QFETCH(bool, closes);
        QFETCH(QString, title);
        chat().setDefault(FakeChatHub::enterRoom(roomId),
                          Response::json(200,
                                         QJsonObject{{"room",
                                                      room({{"name", "営業部（東京）"},
                                                            {"has_phone_number", true}})}}));
        ChatRoomScreen::Options options = quickOptions();
        QPointer<QWidget> settings;
        options.pages.roomSettings = [&settings](const ChatRoom &forRoom) {
            settings = new StandInPage(QStringLiteral("settings-") + QString::number(forRoom.id()));
            return settings.data();
        };
        open(std::move(options), room({{"has_phone_number", false}}));
        QVERIFY(click("settingsAction"));
        QTRY_VERIFY(settings && navigator()->topPage() == settings);
        QCOMPARE(settings->objectName(), QStringLiteral("settings-12"));
        Navigator::popPage(settings, result);
        if (closes) {
            QVERIFY(Settle::untilDeleted(_screen));
            return;
        }
        QTRY_COMPARE(find<ElidedLabel>("AppBarTitle")->fullText(), title);
        QTest::qWait(50);
        QVERIFY(_screen && navigator()->topPage() == _screen);
        // The hub says the room has a number now: the hint goes.
        QCOMPARE(find<QWidget>("phoneHint")->isVisible(), title == QStringLiteral("営業部"));
    }

    // A room named in markup shows its name as written: the title bar never reads it as rich
    // text (which could restyle the bar or load a local file as an image).
    void showsAMarkupNameAsText()
    {
        const QString name = QStringLiteral("<b>営業部</b><img src=\"file:///etc/hostname\">");
        open(quickOptions(), room({{"name", name}}));
        auto *title = find<ElidedLabel>("AppBarTitle");
        QCOMPARE(title->fullText(), name);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // As plain text the whole name is measured, tags included.
        QVERIFY(title->sizeHint().width()
                >= title->fontMetrics().horizontalAdvance(QStringLiteral("<b>営業部</b>")));
    }

    // A room name too long for the bar is cut at its end, as the room list cuts it: its start
    // stands, and the whole name is the tool tip.
    void cutsALongTitleAtItsEnd_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Japanese")
                << "2026年度 新規顧客開拓プロジェクト（関東エリア・法人営業チーム）";
        QTest::newRow("Latin") << "2026 nendo shinki kokyaku kaitaku project (Kanto area sales)";
    }

    void cutsALongTitleAtItsEnd()
    {
        QFETCH(QString, name);
        open(quickOptions(), room({{"name", name}}));
        auto *title = find<QLabel>("AppBarTitle");
        QTRY_VERIFY(title && title->isVisible());
        QCoreApplication::processEvents();
        const QString shown = title->text();
        QVERIFY2(shown.endsWith(QChar(0x2026)) && name.startsWith(shown.chopped(1)),
                 qPrintable(shown));
        QVERIFY(title->fontMetrics().horizontalAdvance(shown) <= title->contentsRect().width());
        QCOMPARE(title->toolTip(), name);
        QVERIFY(!saveScreenshot(_host.get(),
                                QStringLiteral("chat_room_long_title_")
                                        + QString::fromLatin1(QTest::currentDataTag()))
                         .isEmpty());
    }

    // Leaving the real settings page by Escape or the mouse's back button after a rename brings
    // the new name back to the conversation, as the page's own back button does.
    void aRenameReachesTheConversationHoweverTheSettingsAreLeft_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Escape") << true;
        QTest::newRow("mouse back button") << false;
    }

    void aRenameReachesTheConversationHoweverTheSettingsAreLeft()
    {
        QFETCH(bool, byEscape);
        chat().answerJson(FakeChatHub::roomName(roomId), 200, QJsonObject());
        open();
        QTRY_COMPARE(body(), QStringLiteral("messageList"));
        QVERIFY(click("settingsAction"));
        QTRY_VERIFY(qobject_cast<ChatRoomSettingsScreen *>(navigator()->topPage()));
        QWidget *settings = navigator()->topPage();
        auto *rename = settings->findChild<QAbstractButton *>(QStringLiteral("editRoomNameButton"));
        QTRY_VERIFY(rename && rename->isVisible());
        QTest::mouseClick(rename, Qt::LeftButton, {}, rename->rect().center());
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = _host->findChild<QLineEdit *>(QStringLiteral("roomNameField"))));
        field->selectAll();
        for (const QChar c : QStringLiteral("営業部（東京）"))
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // The hub holds the new name from now on.
        chat().setDefault(
                FakeChatHub::enterRoom(roomId),
                Response::json(200, QJsonObject{{"room", room({{"name", "営業部（東京）"}})}}));
        for (QPushButton *button : _host->findChildren<QPushButton *>("AppDialogButton")) {
            if (button->isVisible() && button->text() == QStringLiteral("保存"))
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        }
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ルーム名を更新しました"));

        auto *header = settings->findChild<QWidget *>(QStringLiteral("roomName"));
        if (byEscape)
            QTest::keyClick(header, Qt::Key_Escape);
        else
            QTest::mousePress(header, Qt::BackButton, {}, header->rect().center());
        QTRY_VERIFY(navigator()->topPage() == _screen);
        QTRY_COMPARE(find<ElidedLabel>("AppBarTitle")->fullText(),
                     QStringLiteral("営業部（東京）"));
    }

    // The members page and the room files page, where they exist, are opened from here: a
    // change of members loads the members again, a file posted again loads the newest page.
    void reloadsAfterTheMembersAndFilesPages()
    {
        ChatRoomScreen::Options options = quickOptions();
        QPointer<QWidget> opened;
        options.pages.participants = [&opened](const ChatRoom &) {
            return (opened = new StandInPage(QStringLiteral("participants"))).data();
        };
        options.pages.roomFiles = [&opened](const ChatRoom &) {
            return (opened = new StandInPage(QStringLiteral("files"))).data();
        };
        openSubscribed(std::move(options));
        const int users = seen(FakeChatHub::roomUsers(roomId));
        const int pages = seen(FakeChatHub::messages(roomId));

        QTest::mouseClick(find<QWidget>("participantBar"), Qt::LeftButton);
        QTRY_VERIFY(opened && opened->objectName() == QLatin1String("participants"));
        Navigator::popPage(opened, true);
        QTRY_COMPARE(seen(FakeChatHub::roomUsers(roomId)), users + 1);

        QVERIFY(click("filesAction"));
        QTRY_VERIFY(opened && opened->objectName() == QLatin1String("files"));
        Navigator::popPage(opened, false);
        QTest::qWait(50);
        QCOMPARE(seen(FakeChatHub::messages(roomId)), pages);
        QVERIFY(click("filesAction"));
        QTRY_VERIFY(opened && opened->objectName() == QLatin1String("files"));
        chat().answer(FakeChatHub::messages(roomId),
                      page(QJsonArray{message(301, 3, "お疲れさまです"),
                                      message(302, 7, "資料を共有します"),
                                      message(330, 7, "見積書.pdf を再送しました")}));
        Navigator::popPage(opened, true);
        QTRY_COMPARE(shownIds(), (QList<qint64>{301, 302, 330}));
        QCOMPARE(seen(FakeChatHub::messages(roomId)), pages + 1);
        // The list stayed on screen meanwhile.
        QCOMPARE(body(), QStringLiteral("messageList"));
    }

    // The search action opens the room's message search; what it finds leaves the
    // conversation as it was.
    void theSearchActionOpensTheRoomsSearch()
    {
        openSubscribed();
        const int depth = navigator()->depth();
        QVERIFY(click("searchAction"));
        QTRY_COMPARE(navigator()->depth(), depth + 1);
        QCOMPARE(navigator()->topPage()->objectName(), QStringLiteral("MessageSearchPage"));
        // The keyboard is in the search field at once: a typed word goes there.
        auto *field = navigator()->topPage()->findChild<QLineEdit *>(QStringLiteral("searchField"));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("memo"));
        QCOMPARE(field->text(), QStringLiteral("memo"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_search")).isEmpty());
        Navigator::popPage(navigator()->topPage());
        QTRY_COMPARE(navigator()->topPage(), static_cast<QWidget *>(_screen.data()));
        QCOMPARE(shownIds(), (QList<qint64>{301, 302}));
    }

    // Pages that do not exist leave their entries out: no search, no files, a member strip that
    // opens nothing.
    void leavesOutThePagesThatAreNotThere()
    {
        ChatRoomScreen::Options options = quickOptions();
        options.pages.participants = nullptr;
        options.pages.roomFiles = nullptr;
        options.pages.messageSearch = nullptr;
        open(std::move(options));
        QVERIFY(!find<QWidget>("searchAction"));
        QVERIFY(!find<QWidget>("filesAction"));
        QVERIFY(find<QWidget>("settingsAction"));
        const int depth = navigator()->depth();
        QTest::mouseClick(find<QWidget>("participantBar"), Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(navigator()->depth(), depth);
    }

    // A live message while the reader is far from the end raises the pill's count and leaves
    // the list where it is; nearer, the count goes; within reach of the end the list follows.
    void followsNewMessagesByTheDistanceFromTheEnd_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<int>("count");
        QTest::newRow("far") << 600 << false << 1;
        QTest::newRow("between") << 160 << false << 0;
        QTest::newRow("near") << 100 << true << 0;
    }

    void followsNewMessagesByTheDistanceFromTheEnd()
    {
        QFETCH(int, distance);
        QFETCH(bool, follows);
        QFETCH(int, count);
        chat().answer(FakeChatHub::messages(roomId), page(messages(51, 100)));
        chat().setDefault(FakeChatHub::messages(roomId), page(QJsonArray()));
        openSubscribed();
        MessageListView *list = _screen->messageList();
        QTRY_COMPARE(list->distanceToEnd(), 0);
        list->verticalScrollBar()->setValue(list->maxOffset() - distance);
        const int offset = list->offset();
        QCOMPARE(_screen->showsJumpToBottom(), distance > ChatRoomScreen::farFromEndDistance);

        push("message.sent", message(101, 8, QStringLiteral("新着メッセージです")));
        QTRY_COMPARE(shownIds().size(), 51);
        QTest::qWait(30);
        if (follows) {
            QTRY_COMPARE(list->distanceToEnd(), 0);
        } else {
            QCOMPARE(list->offset(), offset);
        }
        QCOMPARE(_screen->newMessageCount(), count);
        auto *pill = find<QAbstractButton>("jumpToBottomButton");
        QCOMPARE(pill->isVisible(), distance > ChatRoomScreen::farFromEndDistance);
        if (!pill->isVisible())
            return;
        QCOMPARE(pill->accessibleName(), QStringLiteral("新着 1 件。最新のメッセージへ移動"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_new_messages")).isEmpty());
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->rect().center());
        QCOMPARE(_screen->newMessageCount(), 0);
        QVERIFY(!pill->isVisible());
        QTRY_COMPARE(list->distanceToEnd(), 0);
        QTest::qWait(30);
        QVERIFY(!pill->isVisible());
        QCOMPARE(pill->accessibleName(), QStringLiteral("最新のメッセージへ移動"));

        // Scrolling back near the end hides the pill and resets its count.
        list->verticalScrollBar()->setValue(list->maxOffset() - 500);
        QVERIFY(pill->isVisible());
        push("message.sent", message(102, 8, QStringLiteral("もう一件")));
        QTRY_COMPARE(_screen->newMessageCount(), 1);
        list->verticalScrollBar()->setValue(list->maxOffset() - 200);
        QVERIFY(!pill->isVisible());
        QCOMPARE(_screen->newMessageCount(), 0);
    }

    // Closing the conversation closes its connection with 1000, and nothing reconnects.
    void closingEndsTheConnection()
    {
        openSubscribed();
        navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        QTRY_VERIFY(!server().connection(1).open);
        QCOMPARE(server().connection(1).closeCode, 1000);
        QTest::qWait(200);
        QCOMPARE(server().connectionCount(), 1);
    }

    void looksRightWithJapaneseMessages()
    {
        QJsonArray conversation;
        QJsonObject system =
                message(290, 0, QStringLiteral("山田 太郎 さんが 高橋 健一 さんを招待しました"));
        system.insert("sender_type", "system");
        system.insert("sender", "システム");
        conversation.append(system);
        conversation.append(message(
                291, 3,
                QStringLiteral("おはようございます。本日の定例は10時から第2会議室で行います。")));
        conversation.append(
                message(292, me, QStringLiteral("承知しました！資料は前日までに共有します 👍")));
        conversation.append(message(
                293, 8,
                QStringLiteral("先方から折り返しのお電話がありました。見積書の件で至急確認したいと"
                               "のことです。03-1234-5678 までご連絡をお願いします。")));
        QJsonObject file = message(294, 3, QString());
        file.insert("attachments",
                    QJsonArray{QJsonObject{
                            {"url", "/storage/a.pdf"}, {"name", "見積書.pdf"}, {"type", "pdf"}}});
        conversation.append(file);
        conversation.append(message(295, me, QStringLiteral("了解です")));
        chat().setDefault(FakeChatHub::messages(roomId), page(conversation));
        chat().setDefault(
                FakeChatHub::roomUsers(roomId),
                Response::json(
                        200,
                        QJsonObject{
                                {"users",
                                 QJsonArray{FakeChatHub::userJson(3, "山田 太郎", "owner"),
                                            FakeChatHub::userJson(7, "佐藤 花子", "member"),
                                            FakeChatHub::userJson(8, "高橋 健一", "member"),
                                            FakeChatHub::userJson(9, "鈴木 一郎", "member"),
                                            FakeChatHub::userJson(10, "田中 美咲", "member"),
                                            FakeChatHub::userJson(11, "伊藤 翔", "member"),
                                            FakeChatHub::userJson(12, "渡辺 直子", "member")}}}));
        _world->signNext(1, channel);
        open(quickOptions(), room({{"has_phone_number", false}}));
        QTRY_VERIFY(subscribedOn(1));
        QTRY_COMPARE(_screen->roomUsers().size(), 7);
        QCOMPARE(find<QLabel>("participantOthers")->text(), QStringLiteral("+2"));
        QCOMPARE(find<QLabel>("participantCount")->text(), QStringLiteral("7人"));
        QTRY_COMPARE(_screen->messageList()->distanceToEnd(), 0);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room")).isEmpty());

        navigator()->popUntilFirst();
        QVERIFY(Settle::untilDeleted(_screen));
        QJsonObject dm = room({{"name", "高橋 健一"}, {"type", "secret"}, {"id", 40}});
        chat().serveRoom(40);
        chat().setDefault(
                FakeChatHub::messages(40),
                page(QJsonArray{message(601, 8, QStringLiteral("この件は内密にお願いします")),
                                message(602, me, QStringLiteral("承知しました"))}));
        open(quickOptions(), dm);
        QTRY_COMPARE(body(), QStringLiteral("messageList"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_secret_dm")).isEmpty());
    }
};

TAMSEL_TEST(ChatRoomScreenTest)
#include "chat_room_screen_test.moc"
