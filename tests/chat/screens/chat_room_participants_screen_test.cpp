/*
 * Drives the room participants screen against a fake chat hub and checks what it shows, sends and
 * reports. Each test slot builds a ParticipantsFixture, which logs a user in and scripts default
 * hub answers for room 12; open() then pushes the screen and waits until the room users,
 * organisation users and devices have been requested and no loading indicator is visible. Tests
 * find widgets by object name, and find rows by their userId or deviceId property among visible
 * rows, then click menus, dialogs and buttons. They check the requests the hub recorded, the
 * banner from shownAppMessage, the log, and the value the page reports when its back button pops
 * it. Per-test answers override the defaults through setDefault, answerJson, answer or enqueue,
 * and must be set before the screen is pushed.
 */
#include "support/fake_chat_hub.h"
#include "support/page_fixture.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "chat/screens/chat_room_participants_screen.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/icon_busy_button.h"
#include "chat/widgets/user_avatar.h"
#include "widgets/app_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using Response = FakeHub::Response;

// Every route served by serveSalesRoom is keyed on room id 12, so the room handed to the screen
// must carry the same id.
ChatRoom salesRoom()
{
    ChatRoom::Fields fields;
    fields.id = 12;
    fields.name = QStringLiteral("営業部");
    return ChatRoom(fields);
}

// Room 12: 山田 太郎 owns it, 佐藤 花子 is an admin, 鈴木 一郎 a member. Two desk phones ring
// for it and one more can be attached. The organisation also has 高橋 美咲 and 伊藤 健.
void serveSalesRoom(FakeChatHub &chat)
{
    chat.serveAccount();
    chat.serveRoom(12);
    // Roles arrive per user, and owner_user_id names user 3 as the owner. The owner tests rely on
    // this to find no menu button on that row.
    chat.setDefault(
            FakeChatHub::roomUsers(12),
            Response::json(
                    200,
                    QJsonObject{{"users",
                                 QJsonArray{FakeChatHub::userJson(3, "山田 太郎", "owner"),
                                            FakeChatHub::userJson(5, "佐藤 花子", "admin"),
                                            FakeChatHub::userJson(9, "鈴木 一郎", "member")}},
                                {"room", QJsonObject{{"owner_user_id", 3}}}}));
    // Device 21 has a name and a null last argument; device 24 has an empty name and false. The
    // owner test expects 24's model to stand in for its missing name, and expects the two ring
    // switches to read on and off in that order.
    chat.setDefault(
            FakeChatHub::devices(12),
            Response::json(
                    200,
                    QJsonObject{{"devices",
                                 QJsonArray{FakeChatHub::deviceJson(21, "受付の電話", "Yealink",
                                                                    "T54W-0012", QJsonValue()),
                                            FakeChatHub::deviceJson(24, "", "Panasonic",
                                                                    "KX-HDV230", false)}}}));
    // The one candidate, device 31, has a null model, so the owner test expects its second line to
    // hold only the maker.
    chat.setDefault(
            FakeChatHub::deviceCandidates(12),
            Response::json(200,
                           QJsonObject{{"devices",
                                        QJsonArray{FakeChatHub::deviceJson(
                                                31, "倉庫", "Yealink", QJsonValue::Null, true)}}}));
    // Users 3, 5 and 9 are already in the room, so the screen is expected to list only 11 and 14.
    // User 14's e-mail is empty, so only user 11 gets a detail line.
    chat.setDefault(
            FakeChatHub::organizationUsers(),
            Response::json(
                    200,
                    QJsonObject{
                            {"members",
                             QJsonArray{
                                     FakeChatHub::organizationMemberJson(
                                             3, "山田 太郎", "yamada@example.jp", QJsonValue::Null),
                                     FakeChatHub::organizationMemberJson(
                                             5, "佐藤 花子", "sato@example.jp", QJsonValue::Null),
                                     FakeChatHub::organizationMemberJson(
                                             9, "鈴木 一郎", "suzuki@example.jp", QJsonValue::Null),
                                     FakeChatHub::organizationMemberJson(11, "高橋 美咲",
                                                                         "takahashi@example.jp",
                                                                         "09011112222"),
                                     FakeChatHub::organizationMemberJson(14, "伊藤 健", "",
                                                                         "08033334444")}}}));
    // Users 5 and 9, the admin and the member, both get an empty 200 for removal from the room and
    // from the admins. User 3, the owner, gets neither route.
    for (const qint64 user : {5, 9}) {
        chat.setDefault(FakeChatHub::removeUser(12, user), Response::json(200, QJsonObject()));
        chat.setDefault(FakeChatHub::removeAdmin(12, user), Response::json(200, QJsonObject()));
    }
    // Ringing and detaching are answered only for device 21, the named device that the operation
    // tests act on.
    chat.setDefault(FakeChatHub::deviceRing(12, 21), Response::json(200, QJsonObject()));
    chat.setDefault(FakeChatHub::removeDevice(12, 21), Response::json(200, QJsonObject()));
}

// The participants page of room 12 for the signed-in user `userId`, its three loads landed.
struct ParticipantsFixture : PageFixture
{
    // chat is built over the hub that PageFixture owns, so both scripting paths reach one server.
    // A failed login aborts the whole run through qFatal rather than failing one test. Passing
    // serve as false skips the default script.
    explicit ParticipantsFixture(qint64 userId, bool serve = true) : chat(hub)
    {
        if (!logIn(userId))
            qFatal("the login did not take");
        if (serve)
            serveSalesRoom(chat);
    }

    void open()
    {
        // The PageResult kept here is what leave() waits on and what tests read the reported value
        // from.
        page = new ChatRoomParticipantsScreen(salesRoom());
        result = push(page);
        // The waits go in this order: first all three loads must have been requested, then the
        // loading ring must be hidden. Checking only the ring could pass before the screen had
        // started loading. The candidates request is not part of this wait.
        QTRY_VERIFY(!chat.seen(FakeChatHub::roomUsers(12)).isEmpty()
                    && !chat.seen(FakeChatHub::organizationUsers()).isEmpty()
                    && !chat.seen(FakeChatHub::devices(12)).isEmpty());
        QTRY_VERIFY(!loading());
    }

    bool loading() const
    {
        // The page is a QPointer, so it is null once the screen is destroyed; a destroyed page
        // counts as not loading.
        if (!page)
            return false;
        // Any visible widget named ParticipantsLoading counts, whichever card it sits in.
        for (QWidget *ring : page->findChildren<QWidget *>(QStringLiteral("ParticipantsLoading")))
            if (ring->isVisible())
                return true;
        return false;
    }

    // The visible row of that name whose property `key` is `id`.
    QWidget *row(const QString &name, const char *key, qint64 id) const
    {
        // Hidden rows are skipped. A row without the property reads as 0 through toLongLong, so
        // only real ids above zero match reliably.
        for (QWidget *row : page->findChildren<QWidget *>(name)) {
            if (row->isVisible() && row->property(key).toLongLong() == id)
                return row;
        }
        return nullptr;
    }
    QList<QWidget *> visible(const QString &name) const
    {
        // Matching widgets are kept in findChildren order. The tests compare whole lists against
        // this order, so it also checks the order in which the screen builds its rows.
        QList<QWidget *> shown;
        for (QWidget *w : page->findChildren<QWidget *>(name))
            if (w->isVisible())
                shown.append(w);
        return shown;
    }
    QStringList texts(const QString &name) const
    {
        QStringList list;
        // The static_cast assumes every visible widget with that name is a QLabel; the names
        // passed here are all label names.
        for (QWidget *w : visible(name))
            list.append(static_cast<QLabel *>(w)->text());
        return list;
    }
    template<typename T>
    T *inRow(QWidget *row, const QString &name) const
    {
        // A null row yields null instead of a lookup. This lets a test assert that a button is
        // absent, or that a row is missing, with one check.
        return row ? row->findChild<T *>(name) : nullptr;
    }

    void openMemberMenu(qint64 userId)
    {
        // The row's menu button is clicked, and the helper then waits until a QMenu is the active
        // popup. Only then can chooseMenuEntry read its actions.
        QTest::mouseClick(
                inRow<QToolButton>(row(QStringLiteral("ParticipantMemberRow"), "userId", userId),
                                   QStringLiteral("ParticipantMemberMenuButton")),
                Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    }
    void chooseMenuEntry(const QString &value)
    {
        // Entries are matched on their action data, not their text, so the same "admin" key
        // chooses either granting or revoking depending on the row.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (QAction *action : menu->actions()) {
            if (action->data() != value)
                continue;
            // The remove entry is a push button embedded in the menu and is clicked directly. Any
            // other entry is clicked at the centre of its action geometry.
            if (value == QLatin1String("remove"))
                QTest::mouseClick(menu->findChild<QPushButton *>(
                                          QStringLiteral("ParticipantRemoveMemberEntry")),
                                  Qt::LeftButton);
            else
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
        // QFAIL returns only from this helper, so the test stops at its next check or wait.
        QFAIL("no such menu entry");
    }
    void answerDialog(const QString &label)
    {
        // Any button labelled AppDialogButton whose text equals the label gets clicked. The wait
        // covers dialogs that open after a short delay.
        QTRY_VERIFY(openDialog());
        for (QPushButton *button :
             openDialog()->findChildren<QPushButton *>(QStringLiteral("AppDialogButton")))
            if (button->text() == label)
                QTest::mouseClick(button, Qt::LeftButton);
    }
    AppDialog *openDialog() const
    {
        // Dialogs are searched under the host, not the page, and only a visible one is returned.
        // This lets tests also wait for a closed dialog to disappear.
        for (AppDialog *dialog : host->findChildren<AppDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    void leave()
    {
        // Leaving goes through the page's own back button and waits for the pop. Only after that
        // does result->value hold what the screen answered.
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("AppBarBack")),
                          Qt::LeftButton);
        QTRY_VERIFY(result->popped);
    }

    FakeChatHub chat;
    // QPointer lets a test see the screen destroyed after leaving, as
    // logsFailedLoadsAfterThePageClosed waits for.
    QPointer<ChatRoomParticipantsScreen> page;
    std::shared_ptr<PageResult> result;
};

} // namespace

// The participants page against the fake hub: what each viewer sees, each operation's request
// and banner, and what the page answers when it closes.
class ChatRoomParticipantsScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheOwnerEveryControl()
    {
        // User 3 is the owner, so every edit control is expected.
        ParticipantsFixture f(3);
        f.open();

        QCOMPARE(f.texts(QStringLiteral("ParticipantMemberName")),
                 (QStringList{"山田 太郎", "佐藤 花子", "鈴木 一郎"}));
        QCOMPARE(f.texts(QStringLiteral("ParticipantMemberRole")),
                 (QStringList{"owner", "admin", "member"}));
        // The owner's own row has no menu button; the two that remain belong to users 5 and 9.
        QVERIFY(!f.inRow<QToolButton>(f.row("ParticipantMemberRow", "userId", 3),
                                      "ParticipantMemberMenuButton"));
        QCOMPARE(f.visible("ParticipantMemberMenuButton").size(), 2);

        // Device 24 has no name, so its model is shown in place of a name, and it also appears in
        // the device line.
        QCOMPARE(f.texts("ParticipantDeviceName"), (QStringList{"受付の電話", "KX-HDV230"}));
        QCOMPARE(f.texts("ParticipantDeviceLine"),
                 (QStringList{"Yealink / T54W-0012", "Panasonic / KX-HDV230"}));
        QStringList rings;
        // Each ring switch must be enabled for the owner. Its state is read from the "on" property
        // rather than from the button's checked state.
        for (QWidget *ring : f.visible("ParticipantRingSwitch")) {
            QVERIFY(ring->isEnabled());
            rings.append(ring->property("on").toBool() ? "on" : "off");
        }
        QCOMPARE(rings, (QStringList{"on", "off"}));
        QCOMPARE(f.visible("ParticipantDeviceRemoveButton").size(), 2);
        QCOMPARE(f.texts("ParticipantsCandidatesTitle"), QStringList{"追加できる電話機"});
        QCOMPARE(f.texts("ParticipantCandidateName"), QStringList{"倉庫"});
        QCOMPARE(f.texts("ParticipantCandidateLine"), QStringList{"Yealink"});

        // Only those who are not members yet; an empty e-mail shows no second line.
        QCOMPARE(f.texts("ParticipantOrgMemberName"), (QStringList{"高橋 美咲", "伊藤 健"}));
        QCOMPARE(f.texts("ParticipantOrgMemberDetail"), QStringList{"takahashi@example.jp"});
        // The screenshot must produce a non-empty file path; its pixels are not checked here.
        QVERIFY(!f.screenshot("participants_owner", QSize(420, 1120)).isEmpty());
    }

    // Member rows show the members' pictures: from the hub with the login, from another host
    // (a CDN) without it; a member without a picture keeps the initial on the member colours.
    void membersShowTheirPictures()
    {
        ParticipantsFixture f(3);
        // A second fake server plays another host. Serving user 5's picture there lets the test
        // compare the request headers the two hosts receive.
        FakeHub cdn;
        QVERIFY(cdn.start());
        const QString cdnAvatar =
                QStringLiteral("http://localhost:%1/avatars/5.png").arg(cdn.port());
        // Each picture is a solid colour of its own, so one pixel at an avatar's centre shows
        // which image was drawn.
        cdn.setDefault("GET", "/avatars/5.png",
                       Response::raw(200, solidPng(QColor(0x4C, 0xAF, 0x50), 96), "image/png"));
        f.hub.setDefault("GET", "/api/profile/avatar/3",
                         Response::raw(200, solidPng(QColor(0x1E, 0x88, 0xE5), 96), "image/png"));
        QJsonObject owner = FakeChatHub::userJson(3, "山田 太郎", "owner");
        owner.insert("avatar_url", f.hub.baseUrl() + "/api/profile/avatar/3");
        QJsonObject admin = FakeChatHub::userJson(5, "佐藤 花子", "admin");
        admin.insert("avatar_url", cdnAvatar);
        f.chat.setDefault(
                FakeChatHub::roomUsers(12),
                Response::json(
                        200,
                        QJsonObject{{"users",
                                     QJsonArray{owner, admin,
                                                FakeChatHub::userJson(9, "鈴木 一郎", "member")}},
                                    {"room", QJsonObject{{"owner_user_id", 3}}}}));
        // The shared cache is cleared so that images from earlier tests cannot stand in for
        // downloads. With the cache empty, each picture must be fetched exactly once.
        AvatarImageCache::instance().clear();
        f.open();

        auto avatarOf = [&f](qint64 userId) {
            return f.inRow<UserAvatar>(f.row("ParticipantMemberRow", "userId", userId),
                                       "UserAvatar");
        };
        QTRY_COMPARE(avatarOf(3)->shows(), UserAvatar::Shows::image);
        QTRY_COMPARE(avatarOf(5)->shows(), UserAvatar::Shows::image);
        // User 9 has no avatar_url, so the avatar falls back to the first character of the name.
        QCOMPARE(avatarOf(9)->shows(), UserAvatar::Shows::initial);
        QCOMPARE(avatarOf(9)->initial(), QStringLiteral("鈴"));
        auto requestsFor = [](const FakeHub &server, const QString &path) {
            QList<FakeHub::Request> found;
            for (const FakeHub::Request &request : server.requests())
                if (request.path == path)
                    found.append(request);
            return found;
        };
        // The hub request must carry a Bearer authorization header. The other host's request must
        // carry none, so the login token stays with the hub.
        const QList<FakeHub::Request> fromHub = requestsFor(f.hub, "/api/profile/avatar/3");
        QCOMPARE(fromHub.size(), 1);
        QVERIFY(fromHub.first().header("Authorization").startsWith("Bearer "));
        const QList<FakeHub::Request> fromCdn = requestsFor(cdn, "/avatars/5.png");
        QCOMPARE(fromCdn.size(), 1);
        QVERIFY(fromCdn.first().header("Authorization").isEmpty());

        const QString shot = f.screenshot("participants_member_pictures", QSize(420, 1120));
        QVERIFY(!shot.isEmpty());
        const QImage grabbed(shot);
        // Avatar centres are mapped into host coordinates and scaled by devicePixelRatio, because
        // the grabbed image is in device pixels.
        const QPoint owners = avatarOf(3)->mapTo(f.host.get(), avatarOf(3)->rect().center());
        const QPoint admins = avatarOf(5)->mapTo(f.host.get(), avatarOf(5)->rect().center());
        QCOMPARE(grabbed.pixelColor(owners * grabbed.devicePixelRatio()).name(),
                 QStringLiteral("#1e88e5"));
        QCOMPARE(grabbed.pixelColor(admins * grabbed.devicePixelRatio()).name(),
                 QStringLiteral("#4caf50"));
    }

    // Others read the device states but cannot change them; the member menu is on every row but
    // the owner's, their own included.
    void showsOthersTheDevicesReadOnly()
    {
        // User 9 is a plain member, so the device controls must be read-only.
        ParticipantsFixture f(9);
        f.open();

        // Two menu buttons remain for this viewer, on the admin's row and on the viewer's own row;
        // only the owner's row lacks one.
        QCOMPARE(f.visible("ParticipantMemberMenuButton").size(), 2);
        QVERIFY(f.inRow<QToolButton>(f.row("ParticipantMemberRow", "userId", 9),
                                     "ParticipantMemberMenuButton"));
        QCOMPARE(f.visible("ParticipantRingSwitch").size(), 2);
        for (QWidget *ring : f.visible("ParticipantRingSwitch"))
            QVERIFY(!ring->isEnabled());
        QVERIFY(f.visible("ParticipantDeviceRemoveButton").isEmpty());
        QVERIFY(f.visible("ParticipantCandidateRow").isEmpty());
        // For a non-owner, the candidate list must not even be requested, not just hidden.
        QVERIFY(f.chat.seen(FakeChatHub::deviceCandidates(12)).isEmpty());

        // Clicking a disabled switch must send no ring request.
        QTest::mouseClick(
                static_cast<QAbstractButton *>(f.visible("ParticipantRingSwitch").first()),
                Qt::LeftButton);
        QVERIFY(f.chat.seen(FakeChatHub::deviceRing(12, 21)).isEmpty());
        f.openMemberMenu(5);
        // For the admin's row, the first entry offered to a member is the one revoking admin
        // rights.
        QCOMPARE(
                qobject_cast<QMenu *>(QApplication::activePopupWidget())->actions().first()->text(),
                QStringLiteral("管理者権限を解除"));
        QVERIFY(!f.screenshot("participants_read_only").isEmpty());
        QVERIFY(!PageFixture::screenshotOf(QApplication::activePopupWidget(),
                                           "participants_member_menu", false)
                         .isEmpty());
    }

    void runsEachOperation_data()
    {
        // Each row names an action the test performs, the status the hub answers with, and the
        // exact request expected. It also gives the banner (empty for none) and the value the page
        // must report when it closes.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner"); // empty: none
        QTest::addColumn<bool>("changed");
        const QString room = QStringLiteral("/api/chat/room/12");
        // The lambda only shortens QTest::newRow so each row fits the table layout.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        // Successful creates answer 201 and other successes 200. A ring change and an invitation
        // count as no change to the room, and a detach changes the room but shows no banner.
        row("make admin") << "make admin" << 201 << QByteArray("POST") << room + "/admins"
                          << QByteArray(R"({"user_id":9})") << "鈴木 一郎 を管理者にしました"
                          << true;
        row("remove admin") << "remove admin" << 200 << QByteArray("DELETE") << room + "/admins/5"
                            << QByteArray() << "佐藤 花子 の管理者権限を解除しました" << true;
        row("remove member") << "remove member" << 200 << QByteArray("DELETE") << room + "/users/9"
                             << QByteArray() << "鈴木 一郎 を削除しました" << true;
        row("add from the organisation")
                << "add org member" << 200 << QByteArray("POST") << room + "/users"
                << QByteArray(R"({"user_id":11})") << "高橋 美咲 を追加しました" << true;
        row("ring off") << "ring off" << 200 << QByteArray("PUT") << room + "/devices/21/ring"
                        << QByteArray(R"({"ring":false})") << "" << false;
        row("attach") << "attach" << 201 << QByteArray("POST") << room + "/devices"
                      << QByteArray(R"({"device_id":31})") << "倉庫 を追加しました" << true;
        row("detach") << "detach" << 200 << QByteArray("DELETE") << room + "/devices/21"
                      << QByteArray() << "" << true;
        row("invite") << "invite" << 200 << QByteArray("POST") << "/api/rooms/12/invite"
                      << QByteArray(R"({"identifier":"kimura@example.jp"})") << "招待を送信しました"
                      << false;

        const QString refused = QStringLiteral("権限がありません");
        // A 403 carries a message, and each operation is expected to append it to its own failure
        // prefix. None of the refused operations counts as a change.
        row("make admin refused") << "make admin" << 403 << QByteArray("POST") << room + "/admins"
                                  << QByteArray(R"({"user_id":9})") << "権限変更失敗: " + refused
                                  << false;
        row("remove member refused")
                << "remove member" << 403 << QByteArray("DELETE") << room + "/users/9"
                << QByteArray() << "削除失敗: " + refused << false;
        row("add refused") << "add org member" << 403 << QByteArray("POST") << room + "/users"
                           << QByteArray(R"({"user_id":11})") << "追加失敗: " + refused << false;
        row("ring refused") << "ring off" << 403 << QByteArray("PUT") << room + "/devices/21/ring"
                            << QByteArray(R"({"ring":false})") << "鳴動の変更に失敗: " + refused
                            << false;
        row("attach refused") << "attach" << 403 << QByteArray("POST") << room + "/devices"
                              << QByteArray(R"({"device_id":31})")
                              << "電話機の追加に失敗: " + refused << false;
        row("detach refused") << "detach" << 403 << QByteArray("DELETE") << room + "/devices/21"
                              << QByteArray() << "電話機の削除に失敗: " + refused << false;
        row("invite refused") << "invite" << 403 << QByteArray("POST") << "/api/rooms/12/invite"
                              << QByteArray(R"({"identifier":"kimura@example.jp"})")
                              << "招待失敗: " + refused << false;

        // A 500 proves nothing: one wording, and what the change touched is read back (the
        // members count as changed for the room behind, whatever they turn out to be).
        const QString notKnown =
                QStringLiteral("メンバーの変更がサーバーに届いたか、まだ確認できていません。");
        // On a 500 the member-list operations still count as changed, while ring, detach and
        // invite do not.
        row("remove member not known") << "remove member" << 500 << QByteArray("DELETE")
                                       << room + "/users/9" << QByteArray() << notKnown << true;
        row("add not known") << "add org member" << 500 << QByteArray("POST") << room + "/users"
                             << QByteArray(R"({"user_id":11})") << notKnown << true;
        row("ring not known") << "ring off" << 500 << QByteArray("PUT") << room + "/devices/21/ring"
                              << QByteArray(R"({"ring":false})") << notKnown << false;
        row("detach not known") << "detach" << 500 << QByteArray("DELETE") << room + "/devices/21"
                                << QByteArray() << notKnown << false;
        row("invite not known") << "invite" << 500 << QByteArray("POST") << "/api/rooms/12/invite"
                                << QByteArray(R"({"identifier":"kimura@example.jp"})")
                                << QStringLiteral(
                                           "招待がサーバーに届いたか、まだ確認できていません。")
                                << false;
    }

    void runsEachOperation()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        QFETCH(bool, changed);
        // The signed-in user is always the owner, so every control used by the actions below
        // exists.
        ParticipantsFixture f(3);
        // Only a 403 carries a message body; 200, 201 and 500 answer with an empty object.
        const QJsonObject answer =
                status == 403 ? QJsonObject{{"message", "権限がありません"}} : QJsonObject();
        // One answer is queued for exactly the method and path under test, with the table's
        // status.
        f.hub.enqueue(method, path, Response::json(status, answer));
        f.open();
        // The loads already counted after open are taken as the baseline, so the later difference
        // counts only reloads the action caused. For example, after open each list has loaded
        // once, giving 2; a successful member removal reloads the users once, giving 3, a
        // difference of 1.
        const int reloadsBefore = int(f.chat.seen(FakeChatHub::roomUsers(12)).size()
                                      + f.chat.seen(FakeChatHub::devices(12)).size());

        // Granting admin to user 9 and revoking it from user 5 both choose the same "admin" entry.
        // Which request goes out depends on the row's current role.
        if (action == QLatin1String("make admin")) {
            f.openMemberMenu(9);
            f.chooseMenuEntry("admin");
        } else if (action == QLatin1String("remove admin")) {
            f.openMemberMenu(5);
            f.chooseMenuEntry("admin");
        } else if (action == QLatin1String("remove member")) {
            f.openMemberMenu(9);
            f.chooseMenuEntry("remove");
        } else if (action == QLatin1String("add org member")) {
            QTest::mouseClick(f.inRow<QToolButton>(f.row("ParticipantOrgMemberRow", "userId", 11),
                                                   "ParticipantOrgMemberAddButton"),
                              Qt::LeftButton);
        } else if (action == QLatin1String("ring off")) {
            QTest::mouseClick(
                    f.inRow<QAbstractButton>(f.row("ParticipantDeviceRow", "deviceId", 21),
                                             "ParticipantRingSwitch"),
                    Qt::LeftButton);
        } else if (action == QLatin1String("attach")) {
            QTest::mouseClick(f.inRow<QToolButton>(f.row("ParticipantCandidateRow", "deviceId", 31),
                                                   "ParticipantCandidateAddButton"),
                              Qt::LeftButton);
        } else if (action == QLatin1String("detach")) {
            QTest::mouseClick(f.inRow<QToolButton>(f.row("ParticipantDeviceRow", "deviceId", 21),
                                                   "ParticipantDeviceRemoveButton"),
                              Qt::LeftButton);
            // Detaching first asks for confirmation. The dialog text must name device 21 before
            // the confirming button is pressed.
            QTRY_VERIFY(f.openDialog());
            QCOMPARE(f.openDialog()->findChild<QLabel *>("AppDialogText")->text(),
                     QStringLiteral(
                             "受付の電話 をこのルームから外します。着信しても鳴らなくなります。"));
            f.answerDialog(QStringLiteral("外す"));
        } else if (action == QLatin1String("invite")) {
            // The address is typed with surrounding blanks, and the expected body carries it
            // trimmed.
            QTest::keyClicks(f.page->findChild<QLineEdit *>("ParticipantsInviteInput"),
                             QStringLiteral("  kimura@example.jp "));
            QTest::mouseClick(f.page->findChild<IconBusyButton *>("ParticipantsInviteButton"),
                              Qt::LeftButton);
        }

        // Exactly one request is expected, and its body is compared byte for byte, key order
        // included.
        QTRY_COMPARE(f.hub.requestsTo(method, path).size(), 1);
        const FakeHub::Request seen = f.hub.requestsTo(method, path).first();
        QCOMPARE(seen.body, body);
        if (!banner.isEmpty())
            QTRY_COMPARE(shownAppMessage(), banner);
        // A change is followed by a reload of what it changed.
        const auto reloads = [&f] {
            return int(f.chat.seen(FakeChatHub::roomUsers(12)).size()
                       + f.chat.seen(FakeChatHub::devices(12)).size());
        };
        // A 500 on anything but an invitation must still reload what it touched, even when it does
        // not count as a change. For example, "ring not known" has changed false but readBack
        // true, so one reload is expected, while "invite not known" expects none.
        const bool readBack = status == 500 && action != QLatin1String("invite");
        // The || binds tighter than ?:, so one reload is expected if either flag is set.
        QTRY_COMPARE(reloads() - reloadsBefore, changed || readBack ? 1 : 0);
        QTRY_VERIFY(!f.loading());
        if (action == QLatin1String("ring off")) {
            // Looked up afresh: the row is rebuilt when the change lands.
            const auto ringOn = [&f] {
                QWidget *ring = f.inRow<QWidget>(f.row("ParticipantDeviceRow", "deviceId", 21),
                                                 "ParticipantRingSwitch");
                return ring && ring->property("on").toBool();
            };
            // Only a 200 leaves the switch off. After a 403 or a 500 the rebuilt row must show
            // device 21 still ringing.
            QTRY_COMPARE(ringOn(), status != 200);
        }
        // The invitation field is cleared only on success; after any failure it keeps exactly what
        // was typed, blanks included.
        if (action == QLatin1String("invite"))
            QCOMPARE(f.page->findChild<QLineEdit *>("ParticipantsInviteInput")->text(),
                     status != 200 ? QStringLiteral("  kimura@example.jp ") : QString());
        // Rows with no banner must leave the message area empty, not merely show some other text.
        if (banner.isEmpty())
            QCOMPARE(shownAppMessage(), QString());

        f.leave();
        // The reported value follows changed, not the reload. For example, "ring not known"
        // reloads once yet reports false.
        QCOMPARE(f.result->value, QVariant(changed));
    }

    // A detach asked about and cancelled sends nothing; an empty invitation neither.
    void asksBeforeItActs()
    {
        ParticipantsFixture f(3);
        f.open();
        QTest::mouseClick(f.inRow<QToolButton>(f.row("ParticipantDeviceRow", "deviceId", 21),
                                               "ParticipantDeviceRemoveButton"),
                          Qt::LeftButton);
        // The screenshot is taken while the confirmation is open, before it is cancelled.
        QTRY_VERIFY(f.openDialog());
        QVERIFY(!f.screenshot("participants_detach_dialog").isEmpty());
        f.answerDialog(QStringLiteral("キャンセル"));
        // The cancelled dialog must close before the invitation part, so the next answerDialog or
        // lookup cannot find it.
        QTRY_VERIFY(!f.openDialog());

        // Typed blanks and a full-width one, as an input method would put it.
        auto *input = f.page->findChild<QLineEdit *>("ParticipantsInviteInput");
        QTest::keyClicks(input, QStringLiteral("  "));
        input->insert(QStringLiteral("\u3000"));
        QTest::mouseClick(f.page->findChild<IconBusyButton *>("ParticipantsInviteButton"),
                          Qt::LeftButton);
        // The full-width space counts as blank too, so the screen asks for an address instead of
        // sending.
        QCOMPARE(shownAppMessage(), QStringLiteral("メールアドレスか電話番号を入力してください"));

        QVERIFY(f.chat.seen(FakeChatHub::removeDevice(12, 21)).isEmpty());
        QVERIFY(f.chat.seen(FakeChatHub::invite(12)).isEmpty());
        f.leave();
        // Nothing was sent, so leaving reports no change.
        QCOMPARE(f.result->value, QVariant(false));
    }

    // Lists that fail to load hide their cards with a log line; the member list shows why.
    void hidesWhatFailedToLoad()
    {
        ParticipantsFixture f(3);
        // Only the member load carries a message, and that message must reach the banner. The
        // devices and organisation loads fail silently apart from their log lines.
        f.chat.answerJson(FakeChatHub::roomUsers(12), 500,
                          QJsonObject{{"message", "メンテナンス中です"}});
        f.chat.answerJson(FakeChatHub::devices(12), 500, QJsonObject());
        f.chat.answerJson(FakeChatHub::organizationUsers(), 500, QJsonObject());
        f.open();

        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("ユーザー一覧の取得失敗: メンテナンス中です"));
        // The member list shows its empty state rather than disappearing, while the devices and
        // organisation cards are hidden.
        QCOMPARE(f.texts("ParticipantsNoMembers"), QStringList{"ユーザーはいません"});
        QVERIFY(f.visible("ParticipantsDevicesCard").isEmpty());
        QVERIFY(f.visible("ParticipantsOrgCard").isEmpty());
        // The invitation card does not depend on any load, so it stays.
        QVERIFY(f.visible("ParticipantsInviteCard").size() == 1);
        QVERIFY(f.log.contains("ルーム参加者: 電話機の取得に失敗（セクションを隠す）"));
        QVERIFY(f.log.contains("ルーム参加者: 組織ユーザーの取得に失敗（セクションを隠す）"));
    }

    // A load that fails after the page was closed is still logged.
    void logsFailedLoadsAfterThePageClosed_data()
    {
        QTest::addColumn<bool>("devicesFail"); // otherwise the candidates fail
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("devices and organisation")
                << true
                << QStringList{"ルーム参加者: 電話機の取得に失敗（セクションを隠す）",
                               "ルーム参加者: 組織ユーザーの取得に失敗（セクションを隠す）"};
        QTest::newRow("candidates and organisation")
                << false
                << QStringList{"ルーム参加者: 電話機の候補取得に失敗（追加の導線を出さない）",
                               "ルーム参加者: 組織ユーザーの取得に失敗（セクションを隠す）"};
    }

    void logsFailedLoadsAfterThePageClosed()
    {
        QFETCH(bool, devicesFail);
        QFETCH(QStringList, lines);
        ParticipantsFixture f(3);
        // The 300 ms delay keeps the failures in flight until after the page has been popped.
        const Response refused = Response::json(500, QJsonObject()).withDelay(300);
        const HubRoute failing =
                devicesFail ? FakeChatHub::devices(12) : FakeChatHub::deviceCandidates(12);
        f.chat.answer(failing, refused);
        f.chat.answer(FakeChatHub::organizationUsers(), refused);
        f.page = new ChatRoomParticipantsScreen(salesRoom());
        f.result = f.push(f.page);
        // The test waits until both failing requests have actually gone out; otherwise leaving
        // first could mean they are never sent.
        QTRY_VERIFY(!f.chat.seen(failing).isEmpty()
                    && !f.chat.seen(FakeChatHub::organizationUsers()).isEmpty());
        f.leave();
        // The wait for the QPointer to clear ensures that the log lines checked next arrive after
        // the screen is gone.
        QTRY_VERIFY(!f.page);
        for (const QString &line : lines)
            QTRY_VERIFY2(f.log.contains(line), qPrintable(line));
    }

    // Organisation members show the whole first character of their names.
    void showsWholeInitialsOfOrganisationMembers()
    {
        ParticipantsFixture f(3);
        // Both non-empty names start with a character outside the Basic Multilingual Plane, which
        // takes two UTF-16 units. A one-unit initial would split it, and an empty name must fall
        // back to "?".
        f.chat.answerJson(FakeChatHub::organizationUsers(), 200,
                          QJsonObject{{"members",
                                       QJsonArray{FakeChatHub::organizationMemberJson(
                                                          20, "𠮷田 花子", "", "09011112222"),
                                                  FakeChatHub::organizationMemberJson(
                                                          21, "😀チーム", "", "09011113333"),
                                                  FakeChatHub::organizationMemberJson(
                                                          22, "", "", "09011114444")}}});
        f.open();
        QStringList initials;
        for (QWidget *row : f.visible(QStringLiteral("ParticipantOrgMemberRow")))
            initials.append(
                    row->findChild<QWidget *>("InitialAvatar")->property("initial").toString());
        QCOMPARE(initials, (QStringList{"𠮷", "😀", "?"}));
    }

    // The devices card is there only with something to show: for the owner, candidates that
    // fail to load are logged and not offered.
    void showsTheDevicesCardOnlyWithSomethingInIt_data()
    {
        QTest::addColumn<bool>("withDevices");
        QTest::addColumn<int>("candidatesStatus");
        QTest::addColumn<bool>("card");
        QTest::addColumn<QStringList>("noDevices");
        QTest::addColumn<int>("candidates");
        // A status of 204 in this table picks a 200 answer without a devices array, not a real
        // 204. With no devices and no candidates, the card is hidden.
        QTest::newRow("neither devices nor candidates")
                << false << 204 << false << QStringList() << 0;
        // With only a candidate, the card appears with the empty-devices text and one candidate
        // row.
        QTest::newRow("only candidates")
                << false << 200 << true << QStringList{"追加された電話機はありません"} << 1;
        // Devices load but candidates fail: the card stays, offers no candidate rows, and logs the
        // failure.
        QTest::newRow("candidates fail") << true << 500 << true << QStringList() << 0;
    }

    void showsTheDevicesCardOnlyWithSomethingInIt()
    {
        QFETCH(bool, withDevices);
        QFETCH(int, candidatesStatus);
        QFETCH(bool, card);
        QFETCH(QStringList, noDevices);
        QFETCH(int, candidates);
        ParticipantsFixture f(3);
        // Devices are answered with an empty array only when the row asks for none; otherwise the
        // two defaults stay.
        if (!withDevices)
            f.chat.answerJson(FakeChatHub::devices(12), 200,
                              QJsonObject{{"devices", QJsonArray()}});
        // A 200 candidate status keeps the default single candidate, device 31.
        if (candidatesStatus == 204)
            f.chat.answerJson(FakeChatHub::deviceCandidates(12), 200, QJsonObject());
        else if (candidatesStatus == 500)
            f.chat.answerJson(FakeChatHub::deviceCandidates(12), 500, QJsonObject());
        f.open();

        QCOMPARE(f.visible("ParticipantsDevicesCard").size(), card ? 1 : 0);
        QCOMPARE(f.texts("ParticipantsNoDevices"), noDevices);
        QCOMPARE(f.visible("ParticipantCandidateRow").size(), candidates);
        // The candidates log line must appear exactly when their load failed with a 500, and in no
        // other row.
        QCOMPARE(f.log.contains("ルーム参加者: 電話機の候補取得に失敗（追加の導線を出さない）"),
                 candidatesStatus == 500);
    }
};

TAMSEL_TEST(ChatRoomParticipantsScreenTest)
#include "chat_room_participants_screen_test.moc"
