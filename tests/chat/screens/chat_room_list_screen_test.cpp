/*
 * Drives the chat tab's room list screen inside an overlay host, against a fake hub. It checks
 * what the screen lists in each app variant, its unread badges, the sort order it keeps in
 * preferences, and when room and DM fetches are sent. It also checks how failures show, room
 * creation through a dialog, and opening rooms and DMs. Each test starts from init(), which logs
 * an account in, serves its rooms and shows the host. The helpers then open the screen with a poll
 * interval, find its widgets by object name and count the requests the hub has seen. Fetch counts
 * are always waited for with QTRY before they are compared, because requests reach the hub
 * asynchronously.
 */
#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "chat/screens/chat_room_list_screen.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/room_list_model.h"
#include "chat/screens/room_list_view.h"
#include "chat/widgets/avatar_image_cache.h"
#include "onboarding/chat_onboarding_card.h"
#include "theme/app_theme.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"
#include "variant/app_variant.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/onboarding_checklist.h"
#include "widgets/overlay_host.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace {

using Response = FakeHub::Response;
// An hour means the poll timer never fires during a test, so room fetches come only from opening,
// tab switches, refresh, retry and returning from a room.
constexpr std::chrono::milliseconds slowPoll = std::chrono::hours(1);
// Short enough that several polls happen within one QTRY wait.
constexpr std::chrono::milliseconds fastPoll{40};

// A room as the hub writes it, with `changes` over the defaults (a null value drops the key).
QJsonObject roomJson(qint64 id, const QString &name, const QJsonObject &changes = QJsonObject())
{
    // Starts from the fake hub's default room JSON, so each test states only what differs.
    QJsonObject json = FakeChatHub::roomJson(id, name);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        // Only a null "flavor" removes the key, which is how a room with no flavour at all is
        // written; a null under any other key is inserted as a JSON null.
        if (it.value().isNull() && it.key() == QLatin1String("flavor"))
            json.remove(it.key());
        else
            json.insert(it.key(), it.value());
    }
    return json;
}

// Wraps the rooms in a {"rooms": [...]} body with status 200, the shape the screen reads its list
// from.
Response roomsAnswer(const QJsonArray &rooms)
{
    return Response::json(200, QJsonObject{{"rooms", rooms}});
}

// An error answer whose "message" is the text the screen is expected to show, e.g. failure(500,
// "エラー") ends up as the tail of the refresh banner.
Response failure(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{"message", message}});
}

// Japanese text arrives through the input method, committed in one piece.
void typeText(QWidget *field, const QString &text)
{
    // Sends the whole string as a single input method commit rather than as per-key events, so
    // characters with no key of their own reach the field as typed.
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

} // namespace

// Lets Response be a QTest data column and be read back with QFETCH in the data-driven tests.
Q_DECLARE_METATYPE(FakeHub::Response)

// The chat tab's room list against a local hub: what it lists and how, when it fetches, the
// order kept between runs, room creation, and opening rooms and DMs.
class ChatRoomListScreenTest : public QObject
{
    Q_OBJECT

private:
    // Holds the hub, the logged-in account and the preferences file; _chat is built on this
    // fixture's hub, so cleanup releases it before the fixture.
    std::unique_ptr<HubAccountFixture> _fixture;
    std::unique_ptr<FakeChatHub> _chat;
    std::unique_ptr<OverlayHost> _host;
    // A QPointer, so it reads null once the screen object is deleted, as restart() and the logout
    // test do.
    QPointer<ChatRoomListScreen> _screen;

    FakeHub &hub() const { return _fixture->hub; }
    FakeChatHub &chat() const { return *_chat; }
    Navigator *navigator() const { return _host->navigator(); }

    // Builds a fresh screen with the given poll interval and makes it the navigator's root page;
    // with the default hour-long interval, no poll fires within a test.
    void open(std::chrono::milliseconds poll = slowPoll)
    {
        _screen = new ChatRoomListScreen(poll);
        // Reset so that each screen's polls are counted from its own start, not from the one a
        // restart replaced.
        _pollsSent = 0;
        // Counted after the screen's own handling of the tick, which sends the request.
        auto *timer = _screen->findChild<QTimer *>(QStringLiteral("roomPollTimer"));
        // The screen is the connection's context, so the counter goes away with the screen and
        // never runs against a deleted one.
        connect(timer, &QTimer::timeout, _screen, [this] {
            if (_screen->currentTab() == ChatRoomListScreen::roomsTab
                && roomsBody() == QLatin1String("roomsList"))
                ++_pollsSent;
        });
        // As root, it is the page that opened rooms are pushed over and that popping returns to.
        navigator()->setRoot(_screen);
    }

    // The page goes and the application starts again: preferences read afresh from the file.
    void restart()
    {
        // Deleting through the QPointer clears it; reopening the store at the same file makes the
        // new screen read what was written to disk, not what was left in memory.
        delete _screen.data();
        QVERIFY(PreferencesStore::openAt(_fixture->preferences.path()).ok);
        open();
    }

    // Counts every rooms request the hub has received, initial fetches, polls, refreshes and
    // retries alike.
    int roomFetches() const { return int(chat().seen(FakeChatHub::rooms()).size()); }
    // The polls the screen has sent since it opened: its timer's ticks while the room list is
    // on screen on the rooms tab (each sends one; a tick on the other tab, or before a first
    // list, sends none). A count of fetches is read against these, once the hub has seen them,
    // never after a stretch of time: on a busy machine a poll may still be on its way.
    int _pollsSent = 0;
    // Counts every DM list request the hub has received, the one sent when the screen opens
    // included.
    int dmFetches() const { return int(chat().seen(FakeChatHub::dms()).size()); }

    // Reports which page a body stack shows by its object name, e.g. "roomsList", "roomsEmptyView"
    // or "roomsErrorView"; an empty string when the stack or its page is missing, so a
    // QTRY_COMPARE keeps waiting instead of failing early.
    QString body(const char *name) const
    {
        auto *stack = _screen->findChild<QStackedWidget *>(QString::fromLatin1(name));
        return stack && stack->currentWidget() ? stack->currentWidget()->objectName() : QString();
    }
    QString roomsBody() const { return body("roomsBody"); }
    QString dmsBody() const { return body("dmsBody"); }

    QString labelText(const QString &name) const
    {
        auto *label = _screen->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Collects one string per row of the view's model, in row order, so a whole column can be
    // checked in one QCOMPARE.
    template<typename Field>
    static QStringList column(RoomListView *view, Field field)
    {
        QStringList values;
        for (const RoomListRow &row : view->rowModel()->rows())
            values.append(field(row));
        return values;
    }
    static QStringList titles(RoomListView *view)
    {
        return column(view, [](const RoomListRow &row) { return row.title; });
    }

    // Clicks the tab's centre the way a user would, so the screen reacts through its tab bar
    // rather than through an index set in code.
    void clickTab(int index) const
    {
        auto *tabs = _screen->findChild<QTabBar *>(QStringLiteral("RoomListTabs"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Row rectangles are in viewport coordinates, so the click is sent to the viewport, not to the
    // view.
    static void clickRow(RoomListView *view, int row)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->rowRect(row).center());
    }

    // Fails with the button's name as the message when it is missing or hidden, which is also how
    // the sort and create buttons are shown to be unusable off the rooms tab.
    void click(const QString &name) const
    {
        auto *button = _screen->findChild<QAbstractButton *>(name);
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Finds a sort menu entry by its visible label; nullptr when no entry matches.
    QAction *sortChoice(const QString &label) const
    {
        auto *button = _screen->findChild<QToolButton *>(QStringLiteral("sortButton"));
        for (QAction *action : button->menu()->actions()) {
            if (action->text() == label)
                return action;
        }
        return nullptr;
    }

    // Waits until the poll timer has fired `ticks` more times.
    void waitForTicks(int ticks) const
    {
        // Only ticks after the connection is made are counted, so earlier ticks never shorten the
        // wait.
        auto *timer = _screen->findChild<QTimer *>(QStringLiteral("roomPollTimer"));
        // A stopped or missing timer would never reach the count, so this fails at once instead of
        // timing out.
        QVERIFY(timer && timer->isActive());
        int fired = 0;
        const auto counting = connect(timer, &QTimer::timeout, this, [&fired] { ++fired; });
        QTRY_VERIFY(fired >= ticks);
        // Disconnected before returning, because the lambda refers to the local counter.
        disconnect(counting);
    }

    // The first visible dialog under the host, or nullptr when none shows; tests use the null
    // result to tell that a dialog closed.
    AppDialog *openDialog() const
    {
        for (AppDialog *dialog : _host->findChildren<AppDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // Matches by text among the dialog's buttons named "AppDialogButton"; fails naming the label
    // when none matches.
    void pressDialogButton(const QString &label) const
    {
        AppDialog *dialog = openDialog();
        QVERIFY(dialog);
        for (QPushButton *button : dialog->findChildren<QPushButton *>("AppDialogButton")) {
            if (button->text() == label) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(label));
    }

    // Null while the list itself is the top page, which is how tests tell that a room closed or
    // never opened.
    ChatRoomScreen *openedRoom() const
    {
        return qobject_cast<ChatRoomScreen *>(navigator()->topPage());
    }

private Q_SLOTS:
    // Applied once for the class, so widgets are sized and painted with the app's theme in every
    // test and screenshot.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        // Account 3, whose requests carry "Bearer tok-3", which the logout test tells apart from a
        // second login's token.
        QVERIFY(_fixture->logIn(3));
        _chat = std::make_unique<FakeChatHub>(hub());
        chat().serveAccount();
        // The rooms and the DM the tests open, so that their conversations load.
        for (const qint64 room : {12, 13, 21, 40})
            chat().serveRoom(room);
        // Tests run in the chat build unless they set another variant; cleanup puts back the phone
        // variant.
        AppVariant::setCurrent(AppVariant::chat);
        // Cleared so that an image loaded by an earlier test never shows as already loaded or
        // failed.
        AvatarImageCache::instance().clear();
        _host = std::make_unique<OverlayHost>();
        // A phone-sized window: row positions, the banner layout and the screenshots depend on
        // this size.
        _host->resize(420, 760);
        _host->show();
        // Clicks and screenshots need a window that is actually on screen.
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
    }

    void cleanup()
    {
        // Pops any room page before the host and its navigator are destroyed.
        navigator()->popUntilFirst();
        _host.reset();
        AppVariant::setCurrent(AppVariant::sip);
        // _chat goes before the fixture because it was built on the fixture's hub.
        _chat.reset();
        _fixture.reset();
    }

    void listsTheRoomsOfTheBuildsFlavour_data()
    {
        // The variant as an int; the titles listed, in order; the titles with a phone icon; and
        // whether the onboarding card exists.
        QTest::addColumn<int>("flavour");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("phoneMarks");
        QTest::addColumn<bool>("card");

        // Room 13 has its flavour key removed and is still listed next to room 12, while room 14
        // of flavour "sip" is not; only room 12 has both a phone number and a place in the list,
        // so it alone is marked.
        QTest::newRow("chat: a room without a flavour counts as chat")
                << int(AppVariant::chat) << QStringList{"営業部", "総務"} << QStringList{"営業部"}
                << true;
        // Room 14 has a phone number yet gets no mark in the phone build.
        QTest::newRow("phone: only its rooms, never a phone mark")
                << int(AppVariant::sip) << QStringList{"コールセンター"} << QStringList() << false;
    }

    void listsTheRoomsOfTheBuildsFlavour()
    {
        QFETCH(int, flavour);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, phoneMarks);
        QFETCH(bool, card);
        // Set before open() so the screen is built for this variant.
        AppVariant::setCurrent(AppVariant::Value(flavour));
        chat().setDefault(FakeChatHub::rooms(),
                          roomsAnswer({roomJson(12, "営業部", {{"has_phone_number", true}}),
                                       roomJson(14, "コールセンター",
                                                {{"flavor", "sip"}, {"has_phone_number", true}}),
                                       roomJson(13, "総務",
                                                {{"flavor", QJsonValue::Null},
                                                 {"has_phone_number", false}})}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        QCOMPARE(titles(_screen->roomsView()), shown);
        QStringList marked;
        for (const RoomListRow &row : _screen->roomsView()->rowModel()->rows()) {
            if (row.phoneIcon)
                marked.append(row.title);
        }
        QCOMPARE(marked, phoneMarks);
        // Three in both builds: the count covers every room the hub returned, not only the ones
        // listed.
        QCOMPARE(_screen->joinedRoomCount(), 3);
        auto *onboarding = _screen->findChild<ChatOnboardingCard *>();
        QCOMPARE(onboarding != nullptr, card);
        // The card exists only in the chat build.
        if (onboarding) // told that rooms exist, it shows nothing
            QVERIFY(!onboarding->visibleChecklist());
    }

    void showsTheEmptyViewWhenNoRoomIsOfTheFlavour()
    {
        AppVariant::setCurrent(AppVariant::sip);
        // Room 12 carries the default flavour, which the phone build does not list, so there is
        // nothing to show even though the hub returned a room.
        chat().setDefault(FakeChatHub::rooms(), roomsAnswer({roomJson(12, "営業部")}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsEmptyView"));
        QCOMPARE(labelText("roomsEmptyTitle"), QStringLiteral("まだルームがありません"));
        QCOMPARE(labelText("roomsEmptyHint"), QStringLiteral("右下の＋ボタンから作成できます"));
        // Still one: the joined count ignores the flavour filter.
        QCOMPARE(_screen->joinedRoomCount(), 1);
    }

    void showsUnreadBadges()
    {
        QJsonArray rooms;
        // Worked: 0 shows no badge, 1 and 99 show as numbers, and 100 and 250 both cap at "99+".
        const int counts[] = {0, 1, 99, 100, 250};
        for (int i = 0; i < 5; ++i)
            rooms.append(roomJson(20 + i, QStringLiteral("ルーム%1").arg(i),
                                  {{"unread_count", counts[i]}}));
        chat().setDefault(FakeChatHub::rooms(), roomsAnswer(rooms));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        QCOMPARE(column(_screen->roomsView(), [](const RoomListRow &row) { return row.badge; }),
                 (QStringList{"", "1", "99", "99+", "99+"}));
    }

    void keepsTheSortChoiceAcrossARestart()
    {
        chat().setDefault(
                FakeChatHub::rooms(),
                roomsAnswer({roomJson(1, "beta"), roomJson(2, "Alpha"), roomJson(3, "alpha")}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        // In the default recency order the list comes out as the hub sent it.
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"beta", "Alpha", "alpha"}));
        QVERIFY(sortChoice("最終メッセージが新しい順")->isChecked());

        // Name order ignores case: both "Alpha" and "alpha" sort before "beta", and between the
        // two the capital comes first.
        sortChoice("名前順")->trigger();
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"Alpha", "alpha", "beta"}));
        // The choice is stored as the string "name", both in the store and in the file on disk.
        QCOMPARE(PreferencesStore::getString(PreferenceKeys::chatRoomSortMode),
                 QStringLiteral("name"));
        QVERIFY(_fixture->preferences.fileContent().contains(R"("chat_room_sort_mode": "name")"));

        // The stored choice is read again from the file and both checks and order come back.
        restart();
        QCOMPARE(_screen->sortMode(), RoomSortMode::name);
        QVERIFY(sortChoice("名前順")->isChecked());
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"Alpha", "alpha", "beta"}));

        // Switching back stores "recency" and restores the hub's order.
        sortChoice("最終メッセージが新しい順")->trigger();
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"beta", "Alpha", "alpha"}));
        QCOMPARE(PreferencesStore::getString(PreferenceKeys::chatRoomSortMode),
                 QStringLiteral("recency"));
    }

    // The menu opened from the bar marks the order in use.
    void theSortMenuMarksTheCurrentOrder()
    {
        // No answer is set, so the account's default rooms are listed.
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        sortChoice("名前順")->trigger();
        auto *button = _screen->findChild<QToolButton *>(QStringLiteral("sortButton"));
        QMenu *menu = button->menu();
        QString grabbed;
        // Armed before the click so that it fires while the menu is open, even if the click
        // returns only once the menu closes; closing the menu lets the test go on.
        QTimer::singleShot(200, menu, [&] {
            grabbed = saveScreenshot(menu, QStringLiteral("chat_room_list_sort_menu"));
            menu->close();
        });
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_VERIFY(!grabbed.isEmpty());
        QVERIFY(sortChoice("名前順")->isChecked());
        QVERIFY(!sortChoice("最終メッセージが新しい順")->isChecked());
    }

    void readsAnUnknownStoredOrderAsRecency()
    {
        // An int where a string is expected, then an upper-case "NAME": both read as recency, so
        // only the exact stored strings select an order.
        PreferencesStore::setInt(PreferenceKeys::chatRoomSortMode, 1);
        open();
        QCOMPARE(_screen->sortMode(), RoomSortMode::recency);
        PreferencesStore::setString(PreferenceKeys::chatRoomSortMode, QStringLiteral("NAME"));
        restart();
        QCOMPARE(_screen->sortMode(), RoomSortMode::recency);
    }

    void pollsTheRoomsOnlyWhileTheRoomsTabIsSelected()
    {
        open(fastPoll);
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        // One DM fetch happens when the screen opens, before the DM tab is ever shown.
        QCOMPARE(dmFetches(), 1); // at start
        // The first fetch plus at least two polls.
        QTRY_VERIFY(roomFetches() >= 3);
        QVERIFY(_screen->findChild<QToolButton *>("sortButton")->isVisible());
        QVERIFY(_screen->findChild<QToolButton *>("createRoomButton")->isVisible());

        // Entering the DM tab fetches the DMs again and hides the rooms-only buttons.
        clickTab(ChatRoomListScreen::dmsTab);
        QTRY_COMPARE(dmFetches(), 2);
        QVERIFY(!_screen->findChild<QToolButton *>("sortButton")->isVisible());
        QVERIFY(!_screen->findChild<QToolButton *>("createRoomButton")->isVisible());
        // The first fetch and every poll sent before the switch reach the hub; the ticks on
        // this tab send nothing.
        const int fetchesOnDmTab = 1 + _pollsSent;
        // Worked: with four polls counted before the switch, the hub must end with exactly five
        // room fetches.
        QTRY_COMPARE(roomFetches(), fetchesOnDmTab);
        // Four more ticks on this tab prove that the timer keeps running but sends nothing.
        waitForTicks(4);
        QCOMPARE(roomFetches(), fetchesOnDmTab);
        QCOMPARE(dmFetches(), 2); // staying on the tab fetches nothing more

        clickTab(ChatRoomListScreen::roomsTab);
        // Back on the rooms tab, polling resumes.
        QTRY_VERIFY(roomFetches() > fetchesOnDmTab);
        QCOMPARE(dmFetches(), 2);
        clickTab(ChatRoomListScreen::dmsTab);
        QTRY_COMPARE(dmFetches(), 3); // each entry fetches once more
    }

    void aFailedFirstFetchStopsPollingUntilTheUserRetries()
    {
        // answer() queues a one-off reply for the next request; later requests get the account's
        // default rooms.
        chat().answer(FakeChatHub::rooms(), failure(500, "ただいま混み合っています"));
        open(fastPoll);
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsErrorView"));
        QCOMPARE(labelText("roomsErrorTitle"), QStringLiteral("ルーム一覧を取得できませんでした"));
        QCOMPARE(labelText("roomsErrorText"), QStringLiteral("ただいま混み合っています"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_error")).isEmpty());
        // Still one fetch after four ticks: the failed first fetch stopped polling.
        waitForTicks(4);
        QCOMPARE(roomFetches(), 1);

        click("roomsRetryButton");
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"営業部", "総務"}));
        // The retry plus at least two polls.
        QTRY_VERIFY(roomFetches() >= 4); // polling again
    }

    // Later failures keep the list on screen: the polls fail without a word, and the refresh
    // the user asked for says so once.
    void aLaterFailureKeepsTheListOnScreen()
    {
        open(fastPoll);
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        auto *stack = _screen->findChild<QStackedWidget *>("roomsBody");
        // Lets the test show that the stack never leaves the list page while polls fail and
        // recover.
        QSignalSpy bodyChanges(stack, &QStackedWidget::currentChanged);
        // From here on, every rooms request fails.
        chat().setDefault(FakeChatHub::rooms(), failure(500, "エラー"));
        const int before = roomFetches();
        QTRY_VERIFY(roomFetches() >= before + 2); // two failed polls seen by the hub
        // Failed polls raise no banner.
        QCOMPARE(shownAppMessage(), QString());

        // A refresh the user asked for does report its failure, with a fixed prefix before the
        // hub's message.
        click("refreshButton");
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ルーム一覧を更新できませんでした: エラー"));
        // No banner after this one: the polls that follow fail quietly again.
        const QPointer<QWidget> told = currentAppMessage();
        const auto noOtherBanner = [&told] {
            // The refresh banner may still show or may be gone; any other banner fails the check.
            return !currentAppMessage() || currentAppMessage() == told.data();
        };
        const int afterRefresh = roomFetches();
        QTRY_VERIFY(roomFetches() >= afterRefresh + 2);
        QVERIFY(noOtherBanner());
        QCOMPARE(titles(_screen->roomsView()), (QStringList{"営業部", "総務"}));

        // Once the hub recovers, the next poll replaces the rows without switching pages.
        chat().setDefault(FakeChatHub::rooms(), roomsAnswer({roomJson(15, "経理")}));
        QTRY_COMPARE(titles(_screen->roomsView()), QStringList{"経理"});
        QCOMPARE(bodyChanges.size(), 0);
        QVERIFY(noOtherBanner());
    }

    void refreshesAChangedRoomInPlace()
    {
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        RoomListModel *model = _screen->roomsView()->rowModel();
        // A reset would rebuild every row; a single dataChanged limited to row 1 shows that only
        // the changed room was updated.
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        chat().setDefault(
                FakeChatHub::rooms(),
                roomsAnswer({roomJson(12, "営業部"), roomJson(13, "総務", {{"unread_count", 7}})}));
        click("refreshButton");
        QTRY_COMPARE(changes.size(), 1);
        // The first argument of dataChanged is the top-left index of the changed range.
        QCOMPARE(changes.first().first().value<QModelIndex>().row(), 1);
        QCOMPARE(model->rowAt(1).badge, QStringLiteral("7"));
        QCOMPARE(resets.size(), 0);
    }

    void showsTheDms_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("subtitles");

        // DM 41 without a "last_message" gets a fixed subtitle in place of a message.
        QJsonObject quiet = FakeChatHub::dmJson(41, "鈴木 一郎");
        quiet.remove("last_message");
        QTest::newRow("two DMs, one without a message")
                << Response::json(
                           200,
                           QJsonObject{{"dms", QJsonArray{FakeChatHub::dmJson(40, "佐藤"), quiet}}})
                << "dmsList" << QStringList{"また後で連絡します", "揮発・24時間で自動削除されます"};
        QTest::newRow("none") << Response::json(200, QJsonObject{{"dms", QJsonArray()}})
                              << "dmsEmptyView" << QStringList();
        // A body with no "dms" key reads as an empty list, not as an error.
        QTest::newRow("no list at all")
                << Response::json(200, QJsonObject()) << "dmsEmptyView" << QStringList();
        QTest::newRow("refused") << failure(500, "DMを取得できません") << "dmsErrorView"
                                 << QStringList();
    }

    void showsTheDms()
    {
        QFETCH(Response, answer);
        QFETCH(QString, shown);
        QFETCH(QStringList, subtitles);
        chat().setDefault(FakeChatHub::dms(), answer);
        open();
        clickTab(ChatRoomListScreen::dmsTab);
        // Two DM fetches: one when the screen opens, one on entering the tab.
        QTRY_COMPARE(dmFetches(), 2);
        QTRY_COMPARE(dmsBody(), shown);
        QCOMPARE(column(_screen->dmsView(), [](const RoomListRow &row) { return row.subtitle; }),
                 subtitles);
        if (shown == QLatin1String("dmsEmptyView"))
            QCOMPARE(labelText("dmsEmptyText"),
                     QStringLiteral("シークレットDMはありません\n相手のプロフィールから"
                                    "「シークレットDMを送る」で開始できます"));
        if (shown == QLatin1String("dmsErrorView"))
            QCOMPARE(labelText("dmsErrorText"), QStringLiteral("DMを取得できません"));
    }

    void aFailedDmListRetriesTheDms()
    {
        // Only the DM fetch at open fails; the rooms load normally.
        chat().answer(FakeChatHub::dms(), failure(500, "DMを取得できません"));
        open();
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsErrorView"));
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        clickTab(ChatRoomListScreen::dmsTab);
        // Entering the tab fetches again and gets the default answer.
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsList")); // entering the tab fetched again
        chat().answer(FakeChatHub::dms(), failure(500, "DMを取得できません"));
        // A refresh on the DM tab fetches the DMs and meets the queued failure.
        click("refreshButton");
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsErrorView"));
        const int rooms = roomFetches();
        click("dmsRetryButton");
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsList"));
        // Worked: open, tab entry, refresh and retry make four DM fetches, and the retry sends no
        // rooms request.
        QCOMPARE(dmFetches(), 4);
        QCOMPARE(roomFetches(), rooms);
    }

    // A room list still on its way for the user who logged out is not what the next user sees:
    // the new login's list is asked for with its own login and shown.
    void aLoginAfterALogoutNeverShowsThePreviousUsersRooms()
    {
        // Answers by token: the first login's list arrives after 400 ms, any other login's at
        // once.
        hub().setResponder("GET", "/api/chat/room", [](const FakeHub::Request &request) {
            if (request.header("Authorization") == QByteArray("Bearer tok-3"))
                return roomsAnswer({roomJson(12, "山田の部屋")}).withDelay(400);
            return roomsAnswer({roomJson(21, "佐藤の部屋")});
        });
        open();
        // Waits until the first request reaches the hub, so its delayed answer is still on its way
        // when the screen is deleted.
        QTRY_COMPARE(roomFetches(), 1);
        delete _screen.data();
        runTask(AuthService::logout());
        QVERIFY(_fixture->logIn(7));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        QCOMPARE(titles(_screen->roomsView()), QStringList{"佐藤の部屋"});
        const QList<FakeHub::Request> asked = chat().seen(FakeChatHub::rooms());
        // One request per login, and the one whose list is shown carries the second login's token.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().header("Authorization"), QByteArray("Bearer tok-7"));
    }

    void opensARoomAndReloadsWhenItCloses()
    {
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        const int before = roomFetches();
        // Row 1 is room 13 in the default list.
        clickRow(_screen->roomsView(), 1);
        QTRY_VERIFY(openedRoom());
        QCOMPARE(openedRoom()->room().id(), 13);
        QCOMPARE(openedRoom()->room().name(), QStringLiteral("総務"));
        // The result passed to popPage makes no difference: closing the room reloads the rooms
        // once.
        Navigator::popPage(openedRoom(), QStringLiteral("anything"));
        QTRY_COMPARE(roomFetches(), before + 1);

        // Enter on the focused row opens it too.
        _screen->roomsView()->setFocus();
        // Focus and a current index are needed for the key press to act on row 0.
        _screen->roomsView()->setCurrentIndex(_screen->roomsView()->rowModel()->index(0));
        QTest::keyClick(_screen->roomsView(), Qt::Key_Return);
        QTRY_VERIFY(openedRoom());
        QCOMPARE(openedRoom()->room().id(), 12);
    }

    // Back from a room, the list asks the hub for the rooms once the read marks the
    // conversation sent have been answered: from a hub that counts a mark only as it answers
    // it, the room comes back without an unread badge.
    void backFromARoomTheListWaitsForItsReadMark()
    {
        bool marked = false;
        // Room 12 reports two unread until `marked` flips.
        hub().setResponder("GET", FakeChatHub::rooms().path, [&marked](const FakeHub::Request &) {
            return roomsAnswer({roomJson(12, "営業部", {{"unread_count", marked ? 0 : 2}}),
                                roomJson(13, "総務", {{"unread_count", 0}})});
        });
        // The mark request sets `marked` after 250 ms and answers after 300 ms, so a rooms request
        // sent after that answer always sees it set, while one sent before 250 ms would still get
        // the badge.
        hub().setResponder("POST", FakeChatHub::markRead(12).path,
                           [&marked](const FakeHub::Request &) {
                               QTimer::singleShot(250, [&marked] { marked = true; });
                               return Response::json(200, QJsonObject()).withDelay(300);
                           });
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        const auto badges = [this] {
            return column(_screen->roomsView(), [](const RoomListRow &row) { return row.badge; });
        };
        QCOMPARE(badges(), (QStringList{"2", ""}));
        const int before = roomFetches();
        clickRow(_screen->roomsView(), 0);
        QTRY_VERIFY(openedRoom());
        // The newest page shown marks the room read; the user leaves before the hub answers.
        QTRY_COMPARE(chat().seen(FakeChatHub::markRead(12)).size(), 1);
        // Leaves right after the mark reaches the hub, before its 300 ms answer.
        Navigator::popPage(openedRoom());
        QTRY_COMPARE(roomFetches(), before + 1);
        // The reload reached the hub only after `marked` flipped, so it was sent after the mark's
        // answer.
        QVERIFY(marked);
        QTRY_COMPARE(badges(), (QStringList{"", ""}));
    }

    // A banner over the list (a refresh that failed) moves the rooms down rather than hide the
    // first one, and they move back when it goes.
    void aBannerLeavesTheFirstRoomInSight()
    {
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        RoomListView *view = _screen->roomsView();
        // Row 0's rectangle mapped into host coordinates, so it can be compared with the banner's
        // position.
        const auto firstRoom = [this, view] {
            return QRect(view->viewport()->mapTo(_host.get(), view->rowRect(0).topLeft()),
                         view->rowRect(0).size());
        };
        const QRect before = firstRoom();
        chat().setDefault(FakeChatHub::rooms(), failure(500, "ただいま混み合っています"));
        click("refreshButton");
        QTRY_VERIFY(currentAppMessage() && currentAppMessage()->isVisible());
        QWidget *banner = currentAppMessage();
        const auto clear = [&] {
            const QRect shown(banner->mapTo(_host.get(), QPoint(0, 0)), banner->size());
            // Clear means that the row starts below the banner's bottom edge and keeps its full
            // height.
            return firstRoom().top() > shown.bottom() && firstRoom().height() == before.height();
        };
        QTRY_VERIFY(clear());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_refresh_failed"))
                         .isEmpty());
        QTest::mouseClick(banner, Qt::LeftButton); // a tap puts it away
        QTRY_VERIFY(!currentAppMessage());
        // Once the banner is gone, the row is back at exactly its first rectangle.
        QTRY_COMPARE(firstRoom(), before);
    }

    void opensADmAndReloadsTheDmsWhenItCloses()
    {
        open();
        clickTab(ChatRoomListScreen::dmsTab);
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsList"));
        QCOMPARE(titles(_screen->dmsView()), QStringList{"佐藤"});
        const int dms = dmFetches();
        const int rooms = roomFetches();
        clickRow(_screen->dmsView(), 0);
        QTRY_VERIFY(openedRoom());
        QCOMPARE(openedRoom()->room().id(), 40);
        // DMs open as secret rooms.
        QVERIFY(openedRoom()->room().isSecret());
        Navigator::popPage(openedRoom());
        QTRY_COMPARE(dmFetches(), dms + 1);
        // Closing a DM reloads only the DMs.
        QCOMPARE(roomFetches(), rooms);
    }

    void createsARoom_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Response>("creation");
        QTest::addColumn<Response>("reload");
        QTest::addColumn<QString>("sent");    // the name posted; empty: nothing posted
        QTest::addColumn<QString>("message"); // the banner; empty: none
        QTest::addColumn<bool>("opens");

        // A 201 answer naming room 21, which init() served so that it can open.
        const Response created = Response::json(201, roomJson(21, "企画チーム"));
        const Response listed = roomsAnswer({roomJson(21, "企画チーム"), roomJson(12, "営業部")});
        // A leading ASCII space and a trailing ideographic space U+3000 are both trimmed.
        QTest::newRow("the name trimmed of its blanks")
                << " 企画チーム\u3000" << created << listed << "企画チーム"
                << "ルームを作成しました" << true;
        // The creation answer alone decides success; a failed reload afterwards changes nothing
        // the user sees.
        QTest::newRow("created, but the reload fails: still a success")
                << "企画チーム" << created << failure(500, "一覧エラー") << "企画チーム"
                << "ルームを作成しました" << true;
        // For a 422 answer, the banner takes the first entry of errors.name rather than the
        // top-level "message".
        QTest::newRow("refused")
                << "営業部"
                << Response::json(422,
                                  QJsonObject{{"message", "The given data was invalid."},
                                              {"errors",
                                               QJsonObject{{"name",
                                                            QJsonArray{"同じ名前の"
                                                                       "ルームがあります"}}}}})
                << listed << "営業部"
                << "作成失敗: 同じ名前のルームがあります" << false;
        QTest::newRow("hub error") << "企画チーム" << failure(500, "サーバーで問題が発生しました")
                                   << listed << "企画チーム"
                                   << "作成失敗: サーバーで問題が発生しました" << false;
        // Blanks only: nothing is posted and no banner shows, though the dialog still closes.
        QTest::newRow("only blanks send nothing") << " \u3000 " << created << listed << ""
                                                  << "" << false;
    }

    void createsARoom()
    {
        QFETCH(QString, typed);
        QFETCH(Response, creation);
        QFETCH(Response, reload);
        QFETCH(QString, sent);
        QFETCH(QString, message);
        QFETCH(bool, opens);
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        // Queued one-off answers for the create request and for the reload that follows it.
        chat().answer(FakeChatHub::createRoom(), creation);
        chat().answer(FakeChatHub::rooms(), reload);

        click("createRoomButton");
        QTRY_VERIFY(openDialog());
        QCOMPARE(openDialog()->findChild<QLabel *>("AppDialogTitle")->text(),
                 QStringLiteral("ルーム作成"));
        auto *field = openDialog()->findChild<QLineEdit *>("createRoomName");
        QCOMPARE(field->placeholderText(), QStringLiteral("ルーム名を入力"));
        // The field takes focus when the dialog opens, so typing goes straight into it.
        QTRY_VERIFY(field->hasFocus());
        typeText(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(openDialog()); // Enter does not submit
        pressDialogButton(QStringLiteral("作成"));
        QTRY_VERIFY(!openDialog());

        if (sent.isEmpty()) {
            // Fetch once more so that anything the dialog's answer started has reached the hub.
            const int before = roomFetches();
            click("refreshButton");
            QTRY_COMPARE(roomFetches(), before + 1);
            QVERIFY(chat().seen(FakeChatHub::createRoom()).isEmpty());
            QCOMPARE(shownAppMessage(), QString());
            return;
        }
        QTRY_COMPARE(shownAppMessage(), message);
        const QList<FakeHub::Request> posts = chat().seen(FakeChatHub::createRoom());
        QCOMPARE(posts.size(), 1);
        // The exact body: the trimmed name plus the flavour "chat", in that key order.
        QCOMPARE(posts.first().body,
                 QStringLiteral(R"({"name":"%1","flavor":"chat"})").arg(sent).toUtf8());
        QCOMPARE(openedRoom() != nullptr, opens);
        if (opens)
            QCOMPARE(openedRoom()->room().id(), 21);
    }

    void cancellingTheDialogCreatesNothing()
    {
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        click("createRoomButton");
        QTRY_VERIFY(openDialog());
        typeText(openDialog()->findChild<QLineEdit *>("createRoomName"), "企画");
        // The cancel button and Escape both close the dialog without posting.
        pressDialogButton(QStringLiteral("キャンセル"));
        QTRY_VERIFY(!openDialog());
        click("createRoomButton");
        QTRY_VERIFY(openDialog());
        QTest::keyClick(openDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!openDialog());
        const int before = roomFetches();
        // A refresh round trip, so that any create request the dialog sent would already have
        // reached the hub.
        click("refreshButton");
        QTRY_COMPARE(roomFetches(), before + 1);
        QVERIFY(chat().seen(FakeChatHub::createRoom()).isEmpty());
    }

    // A user whose list failed to load may well have rooms: the first-steps card waits for a
    // list, and shows over one that loaded empty.
    void theOnboardingCardWaitsForALoadedList()
    {
        chat().answer(FakeChatHub::rooms(), failure(500, "ただいま混み合っています"));
        // Queued in order: the first fetch fails and the retry gets an empty list.
        chat().answer(FakeChatHub::rooms(), roomsAnswer({}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsErrorView"));
        auto *card = _screen->findChild<ChatOnboardingCard *>();
        QVERIFY(card);
        // The card exists but stays hidden while the error view shows.
        QVERIFY(!card->isVisible());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_error_no_card"))
                         .isEmpty());

        click("roomsRetryButton");
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsEmptyView"));
        QVERIFY(card->isVisible());
        QVERIFY(card->visibleChecklist());
    }

    void theOnboardingCardLeadsToTheFirstRoom()
    {
        chat().answer(FakeChatHub::rooms(), roomsAnswer({}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsEmptyView"));
        auto *card = _screen->findChild<ChatOnboardingCard *>();
        QVERIFY(card && card->visibleChecklist());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_empty")).isEmpty());
        // The card's step button opens the same creation dialog as the + button.
        QPushButton *action = card->findChild<QPushButton *>("stepAction");
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("ルームを作成"));
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(openDialog());
        typeText(openDialog()->findChild<QLineEdit *>("createRoomName"), "企画チーム");
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_create")).isEmpty());
        // The whole field shows inside the dialog, nothing of it cut off.
        auto *nameField = openDialog()->findChild<QLineEdit *>("createRoomName");
        // The field's visible region equals its whole rectangle only if nothing of it is clipped
        // by the dialog.
        QCOMPARE(nameField->visibleRegion().boundingRect(), nameField->rect());
        chat().answer(FakeChatHub::createRoom(), Response::json(201, roomJson(21, "企画チーム")));
        // After creation, the reload lists the new room, so the count becomes 1 and the checklist
        // hides.
        chat().answer(FakeChatHub::rooms(), roomsAnswer({roomJson(21, "企画チーム")}));
        pressDialogButton(QStringLiteral("作成"));
        QTRY_VERIFY(openedRoom());
        QCOMPARE(_screen->joinedRoomCount(), 1);
        QVERIFY(!card->visibleChecklist());
    }

    // A room icon refused for what it holds says why in the tooltip over it; one shown, or
    // the rest of the row, says nothing.
    void aRefusedRoomIconSaysWhyInItsTooltip()
    {
        const QString drawingPath = QStringLiteral("/storage/icons/12.svg");
        // An SVG served as room 12's icon, which the avatar cache refuses; room 13's PNG loads.
        hub().setDefault("GET", drawingPath,
                         Response::raw(200,
                                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                                       "height=\"64\"><rect width=\"64\" height=\"64\"/></svg>",
                                       "image/svg+xml"));
        const QString iconPath = QStringLiteral("/storage/icons/13.png");
        hub().setDefault("GET", iconPath,
                         Response::raw(200, solidPng(QColor("#4A7BD0")), "image/png"));
        chat().setDefault(
                FakeChatHub::rooms(),
                roomsAnswer({roomJson(12, "営業部", {{"icon_url", hub().baseUrl() + drawingPath}}),
                             roomJson(13, "総務部", {{"icon_url", hub().baseUrl() + iconPath}})}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        RoomListView *view = _screen->roomsView();
        AvatarImageCache &images = AvatarImageCache::instance();
        QTRY_COMPARE(images.state(view->rowModel()->rowAt(0).avatar.imageUrl),
                     AvatarImageCache::State::failed);
        QTRY_COMPARE(images.state(view->rowModel()->rowAt(1).avatar.imageUrl),
                     AvatarImageCache::State::loaded);
        // Sends the help event a hover would, at x pixels in from the row's left and at its
        // vertical centre.
        const auto askTooltipAt = [view](int row, int x) {
            const QRect box = view->visualRect(view->model()->index(row, 0));
            const QPoint at(box.left() + x, box.center().y());
            QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(view->viewport(), &help);
        };
        const QString why = QStringLiteral("この形式の画像（SVG など）は表示しません");
        // Each pass checks the refusal text at x=44 on row 0, then that either the far part of row
        // 0 or row 1's loaded icon at the same x hides the tip.
        for (const std::pair<int, int> &elsewhere : {std::pair{0, 240}, std::pair{1, 44}}) {
            askTooltipAt(0, 44);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), why);
            askTooltipAt(elsewhere.first, elsewhere.second);
            QTRY_VERIFY(!QToolTip::isVisible());
        }
    }

    void looksRightWithJapaneseRooms()
    {
        const QString iconPath = QStringLiteral("/storage/icons/12.png");
        hub().setDefault("GET", iconPath,
                         Response::raw(200, solidPng(QColor("#4A7BD0")), "image/png"));
        // The rows cover badges of several sizes, a long name, an empty name, emoji, non-group
        // rooms and a room with no messages, for the screenshot.
        chat().setDefault(
                FakeChatHub::rooms(),
                roomsAnswer(
                        {roomJson(12, "営業部",
                                  {{"unread_count", 3},
                                   {"icon_url", hub().baseUrl() + iconPath},
                                   {"has_phone_number", true}}),
                         roomJson(13, "総務・人事",
                                  {{"unread_count", 0},
                                   {"is_group_room", false},
                                   {"has_phone_number", false},
                                   {"messages", QJsonArray()}}),
                         roomJson(14, "カスタマーサポート窓口（東京本社・大阪支社・名古屋営業所）",
                                  {{"unread_count", 120},
                                   {"messages",
                                    QJsonArray{QJsonObject{
                                            {"content",
                                             "お客様から折り返しのお電話をいただきました。"
                                             "至急ご対応をお願いします。"}}}}}),
                         roomJson(15, "",
                                  {{"unread_count", 1},
                                   {"has_phone_number", false},
                                   {"messages",
                                    QJsonArray{QJsonObject{{"content", "了解です 👍"}}}}}),
                         roomJson(16, "design team",
                                  {{"unread_count", 45}, {"is_group_room", false}}),
                         roomJson(17, "🎉 イベント準備", {{"has_phone_number", false}})}));
        const QString avatarPath = QStringLiteral("/api/profile/avatar/8");
        hub().setDefault("GET", avatarPath,
                         Response::raw(200, solidPng(QColor("#C9826D")), "image/png"));
        QJsonObject pictured = FakeChatHub::dmJson(41, "高橋 美咲");
        // One DM has a peer avatar and a last message, another has no message, next to the default
        // DM 40.
        pictured.insert(
                "peer",
                QJsonObject{{"name", "高橋 美咲"}, {"avatar_url", hub().baseUrl() + avatarPath}});
        pictured.insert("last_message", "資料ありがとうございます！");
        QJsonObject quiet = FakeChatHub::dmJson(42, "suzuki");
        quiet.remove("last_message");
        chat().setDefault(FakeChatHub::dms(),
                          Response::json(200,
                                         QJsonObject{{"dms",
                                                      QJsonArray{FakeChatHub::dmJson(40, "佐藤"),
                                                                 pictured, quiet}}}));
        open();
        QTRY_COMPARE(roomsBody(), QStringLiteral("roomsList"));
        // Waits for row 0's icon to load so that it appears in the screenshot.
        QTRY_COMPARE(AvatarImageCache::instance().state(
                             _screen->roomsView()->rowModel()->rowAt(0).avatar.imageUrl),
                     AvatarImageCache::State::loaded);
        // Processes pending events, so the repaint with the loaded image happens before the grab.
        QTest::qWait(0);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_rooms")).isEmpty());

        clickTab(ChatRoomListScreen::dmsTab);
        QTRY_COMPARE(dmsBody(), QStringLiteral("dmsList"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("chat_room_list_dms")).isEmpty());
    }
};

// The moc output included after this line is needed because the Q_OBJECT class is defined in this
// source file.
TAMSEL_TEST(ChatRoomListScreenTest)
#include "chat_room_list_screen_test.moc"
