/*
 * Tests the room settings page through the RoomSettingsPage harness, which drives the page against
 * a fake hub. Each slot builds a page for one app flavour and one user, scripts hub answers on
 * page.chat or page.account.hub before opening, then clicks and types through the page's controls.
 * It then checks the requests the hub recorded, the texts shown, the app message and the value the
 * page closes with. Data-driven slots pair a _data function of rows with QFETCH and QTEST. Answers
 * are set before open or openAndSettle because the page sends its loads as it opens.
 */
#include "room_settings_page.h"

#include "support/screenshot.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "widgets/segmented_buttons.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>

namespace {

using Response = FakeHub::Response;
// The tail expected after a 403 in the notify window and deletion slots; it has to match the
// wording the page appends to its failure prefixes.
const QString refusedText = QStringLiteral("権限がありません");

// Builds a real PNG in memory, so the icon views get bytes they can decode; it serves as both the
// downloaded icon body and the picked avatar.
QByteArray pngBytes()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor(0x21, 0x3A, 0x70));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before QImage::save, or the save fails and the
    // returned bytes stay empty.
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a QBuffer has no file suffix to guess it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// Room 12 as the hub hands it over, with fields replaced.
QJsonObject roomWith(const QJsonObject &changes)
{
    // Takes the fake hub's room record under the page's room id, so every test starts from the
    // same name and fields.
    QJsonObject room = FakeChatHub::roomJson(RoomSettingsPage::roomId, "営業部");
    // insert overwrites a key the record already has and adds one it lacks, so {"muted": true}
    // changes only that field.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        room.insert(it.key(), it.value());
    return room;
}

// The telephony record of a room without a number: the notify window card stays.
QJsonObject withoutNumber()
{
    // Starts from the fake hub's usual telephony record and changes only the number flag, so the
    // other fields stay as the page normally sees them.
    QJsonObject telephony = FakeChatHub::telephonyJson();
    telephony.insert("has_phone_number", false);
    return telephony;
}

} // namespace

// The room settings page's frame and its own cards: what it loads, the owner rule, rename and
// icon, notification level, notify window, deletion and the result it closes with.
class ChatRoomSettingsScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows cover an owner and a member in the chat flavour and an owner in the phone flavour,
    // whose loads differ.
    void opensWithItsLoads_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<bool>("ownerControls");
        QTest::newRow("owner, chat flavour") << AppVariant::chat << RoomSettingsPage::owner << true;
        QTest::newRow("member, chat flavour")
                << AppVariant::chat << RoomSettingsPage::member << false;
        QTest::newRow("owner, phone flavour") << AppVariant::sip << RoomSettingsPage::owner << true;
    }

    // The page asks for members, numbers, telephony and the room at once, and for the webhooks
    // once the members have come; the owner's controls follow the member load.
    void opensWithItsLoads()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(qint64, userId);
        QFETCH(bool, ownerControls);
        RoomSettingsPage page(flavour, userId);
        QVERIFY(page.loggedIn);
        // The room is handed over as muted, so the level control must show "none" even though the
        // record keeps its own level.
        page.openAndSettle(roomWith(QJsonObject{{"muted", true}}));

        const bool chat = flavour == AppVariant::chat;
        const QList<FakeHub::Request> &seen = page.account.hub.requests();
        // Returns the index of the first recorded request with the route's method and path, or -1
        // if there is none, so comparing two results shows which request reached the hub first.
        const auto at = [&seen](const HubRoute &route) {
            for (qsizetype i = 0; i < seen.size(); ++i) {
                if (seen[i].method == route.method && seen[i].path == route.path)
                    return i;
            }
            return qsizetype(-1);
        };
        const qint64 id = RoomSettingsPage::roomId;
        QVERIFY(at(FakeChatHub::roomUsers(id)) >= 0);
        QVERIFY(at(FakeChatHub::enterRoom(id)) >= 0);
        QCOMPARE(at(FakeChatHub::phoneNumber(id)) >= 0, chat);
        QCOMPARE(at(FakeChatHub::telephony(id)) >= 0, chat);
        // This also proves the webhooks were asked for at all: a -1 is never greater than the
        // member load's index, which is at least 0.
        QVERIFY(at(FakeChatHub::webhooks(id)) > at(FakeChatHub::roomUsers(id)));
        // The chat flavour makes five requests: members, room, number, telephony and webhooks. The
        // phone flavour makes three, without number and telephony. Any extra request fails the
        // count.
        QCOMPARE(seen.size(), chat ? 5 : 3);

        // The app bar title is the room name followed by the settings suffix.
        auto *title = page.screen->findChild<QLabel *>("AppBarTitle");
        QCOMPARE(title->text(), QStringLiteral("営業部 の設定"));
        QCOMPARE(page.text("roomName"), QStringLiteral("営業部"));
        QVERIFY(page.find("editRoomNameButton") && page.find("roomIcon"));
        // A muted room shows "なし" whatever its level says.
        QCOMPARE(page.find<SegmentedButtons>("notificationLevel")->selected(),
                 QStringLiteral("none"));
        QCOMPARE(page.text("notificationDescription"),
                 QStringLiteral("このルームの push 通知は届きません。"));
        // The room of the fake hub has a number: in the chat flavour its telephony cards take
        // the notify window's place.
        QCOMPARE(page.find("notifyWindowCard") == nullptr, chat);
        QCOMPARE(page.find("phoneNumberCard") != nullptr, chat);
        QCOMPARE(page.find("deleteRoomButton") != nullptr, ownerControls);
        // The field may exist while hidden, so the check needs it to be both present and visible
        // for owners.
        QCOMPARE(page.find("webhookNameField") != nullptr
                         && page.find("webhookNameField")->isVisible(),
                 ownerControls);
        QCOMPARE(page.find("webhookOwnerNote") != nullptr, !ownerControls);
        // A clean load raises no app message.
        QVERIFY(shownAppMessage().isEmpty());
    }

    // Without an owner id nobody is the owner, and the webhooks are not asked for.
    void aFailedMemberLoadShowsTheMemberView()
    {
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        // A 500 for the member list is scripted before the page opens, so the very first member
        // load fails.
        page.chat.answerJson(FakeChatHub::roomUsers(12), 500, QJsonObject());
        page.open();
        // QTRY_COMPARE polls until the message appears, because the failure arrives
        // asynchronously.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("ユーザー情報の取得失敗: エラーが発生しました。"
                                    "ご不便をおかけし申し訳ございません。"));
        // The room itself still loads after the member load fails.
        QTRY_VERIFY(!page.chat.seen(FakeChatHub::enterRoom(12)).isEmpty());
        QVERIFY(!page.find("deleteRoomButton"));
        QVERIFY(page.find("webhookOwnerNote"));
        QCOMPARE(page.text("webhooksEmpty"), QStringLiteral("まだ Webhook はありません"));
        // No webhook request follows a failed member load, because that request waits for the
        // members.
        QVERIFY(page.chat.seen(FakeChatHub::webhooks(12)).isEmpty());
    }

    void renames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing is sent
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("changed");
        // A 200 with an empty object is enough for the page to take the rename as saved.
        const Response ok = Response::json(200, QJsonObject());
        // The typed text has an ideographic space (U+3000) in front and an ASCII space behind.
        // Both are trimmed, so the exact JSON body has the bare name.
        QTest::newRow("blanks around the name")
                << QStringLiteral("\u3000営業一課 ") << ok << QByteArray(R"({"name":"営業一課"})")
                << "営業一課"
                << "ルーム名を更新しました" << true;
        // After trimming, this equals the current name, so nothing is sent, no message shows and
        // the room counts as unchanged.
        QTest::newRow("the same name")
                << QStringLiteral(" 営業部") << ok << QByteArray() << "営業部"
                << "" << false;
        // Trimming leaves nothing, so the save is dropped and the old name stays.
        QTest::newRow("blanks only") << QStringLiteral("\u3000 ") << ok << QByteArray() << "営業部"
                                     << "" << false;
        // The body is still sent; the 403 leaves the old name and shows the failure prefix
        // followed by the refusal text.
        QTest::newRow("refused") << QStringLiteral("営業一課") << Response::json(403, QJsonObject())
                                 << QByteArray(R"({"name":"営業一課"})") << "営業部"
                                 << "更新失敗: 権限がありません" << false;
    }

    // Every member may rename; the hub decides. The result tells the conversation whether
    // anything was saved.
    void renames()
    {
        QFETCH(QString, typed);
        QFETCH(Response, answer);
        QFETCH(QByteArray, sent);
        // A member rather than the owner, to show that renaming is not limited to owners on the
        // page's side.
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        // The answer is scripted per row before opening, so it is waiting when the save goes out.
        page.chat.answer(FakeChatHub::roomName(12), answer);
        page.openAndSettle();

        QVERIFY(page.click("editRoomNameButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("ルーム名を変更"));
        auto *field = page.dialog()->findChild<QLineEdit *>("roomNameField");
        QCOMPARE(field->text(), QStringLiteral("営業部"));
        // Selecting all first makes the typed text replace the current name instead of being added
        // to it.
        field->selectAll();
        RoomSettingsPage::type(field, typed);
        QVERIFY(page.pressDialogButton("保存"));

        QFETCH(QString, message);
        QFETCH(QString, shownName);
        // Rows with no request leave no message to wait for, so they wait for the dialog to close
        // and then check that no message appeared.
        if (sent.isEmpty()) {
            QTRY_VERIFY(!page.dialog());
            QCOMPARE(shownAppMessage(), QString());
        } else {
            QTRY_COMPARE(shownAppMessage(), message);
        }
        // The card's name and the app bar title both follow the stored name; a refused rename
        // leaves both on the old name.
        QCOMPARE(page.text("roomName"), shownName);
        QCOMPARE(page.screen->findChild<QLabel *>("AppBarTitle")->text(),
                 shownName + QStringLiteral(" の設定"));
        const QList<FakeHub::Request> names = page.chat.seen(FakeChatHub::roomName(12));
        // An empty recorded list compares as empty bytes, which matches the rows that expect
        // nothing sent.
        QCOMPARE(names.isEmpty() ? QByteArray() : names.first().body, sent);

        // The result only exists once the page is left, so the test goes back and polls for it.
        QVERIFY(page.goBack());
        QTRY_VERIFY(page.result().has_value());
        QTEST(page.result()->toBool(), "changed");
    }

    // The field stops taking input at 50 characters and counts them; cancelling sends nothing.
    void theNameFieldHoldsFiftyCharacters()
    {
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        page.openAndSettle();
        QVERIFY(page.click("editRoomNameButton"));
        QTRY_VERIFY(page.dialog());
        auto *field = page.dialog()->findChild<QLineEdit *>("roomNameField");
        field->selectAll();
        // Sixty copies of one character are typed; the field accepts only the first fifty.
        RoomSettingsPage::type(field, QString(60, QChar(0x55B6)));
        QCOMPARE(field->text().size(), 50);
        // The counter reads as the current length over the limit.
        QCOMPARE(page.dialog()->findChild<QLabel *>("roomNameCounter")->text(),
                 QStringLiteral("50/50"));
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        // Cancel closes the dialog without any rename request.
        QVERIFY(page.chat.seen(FakeChatHub::roomName(12)).isEmpty());
    }

    // A name the hub holds beyond the 50 typed characters shows whole and counts as it is;
    // saving it unchanged sends nothing, so it is never cut to 50.
    void aLongerNameFromTheHubStaysWhole()
    {
        // Fifty-five characters, five more than the field lets a user type.
        const QString longName = QString(55, QChar(0x55B6));
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        page.openAndSettle(roomWith(QJsonObject{{"name", longName}}));
        QVERIFY(page.click("editRoomNameButton"));
        QTRY_VERIFY(page.dialog());
        auto *field = page.dialog()->findChild<QLineEdit *>("roomNameField");
        QCOMPARE(field->text(), longName);
        // The counter shows the real length over the limit, so it can read above the limit for a
        // name set elsewhere.
        QCOMPARE(page.dialog()->findChild<QLabel *>("roomNameCounter")->text(),
                 QStringLiteral("55/50"));
        // Saving compares with the current name, and an unchanged name sends nothing.
        QVERIFY(page.pressDialogButton("保存"));
        QTRY_VERIFY(!page.dialog());
        QVERIFY(page.chat.seen(FakeChatHub::roomName(12)).isEmpty());
        QCOMPARE(page.text("roomName"), longName);
    }

    // The icon is sent as picked; the header loads the new one with a fresh "v" stamp added to
    // whatever query its URL has.
    void changesTheIcon()
    {
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        // The fake hub's base URL, used to build absolute icon URLs that point back at it.
        const QString base = page.account.hub.baseUrl();
        // Both the old and the new icon paths serve real PNG bytes, so each load ends in a shown
        // image.
        page.account.hub.setDefault("GET", "/storage/room-icons/12.png",
                                    Response::raw(200, pngBytes(), "image/png"));
        page.account.hub.setDefault("GET", "/storage/room-icons/12-new.png",
                                    Response::raw(200, pngBytes(), "image/png"));
        // The handed-over icon URL already carries a query, which lets the test check how the
        // stamp is appended.
        page.openAndSettle(
                roomWith(QJsonObject{{"icon_url", base + "/storage/room-icons/12.png?size=m"}}));
        // The icon widget exposes what it currently shows through its "shows" property.
        QTRY_COMPARE(page.find("roomIcon")->property("shows").toString(), QStringLiteral("image"));
        const QList<FakeHub::Request> first =
                page.account.hub.requestsTo("GET", "/storage/room-icons/12.png");
        QCOMPARE(first.size(), 1);
        // The stamp is added after the existing query with "&" as a thirteen-digit "v" value.
        QVERIFY2(QRegularExpression("^size=m&v=[0-9]{13}$").match(first[0].rawQuery).hasMatch(),
                 qPrintable(first[0].rawQuery));

        // Cancelling the picker sends nothing.
        setAvatarImagePicker([] { return std::optional<PickedAvatar>(); });
        QVERIFY(page.click("roomIcon"));
        QVERIFY(page.chat.seen(FakeChatHub::roomIcon(12)).isEmpty());

        const QByteArray bytes = pngBytes();
        // The picker returns the PNG bytes with a file name.
        setAvatarImagePicker([bytes] {
            return std::optional<PickedAvatar>({bytes, "新アイコン.png"});
        });
        // The hub answers the upload with the new icon's URL.
        page.chat.answerJson(FakeChatHub::roomIcon(12), 201,
                             QJsonObject{{"icon_url", base + "/storage/room-icons/12-new.png"}});
        QVERIFY(page.click("roomIcon"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ルームアイコンを更新しました"));
        // The upload body must contain the picked bytes unchanged.
        QVERIFY(page.chat.seen(FakeChatHub::roomIcon(12)).first().body.contains(bytes));
        QTRY_COMPARE(page.account.hub.requestsTo("GET", "/storage/room-icons/12-new.png").size(),
                     1);
        // The new URL has no query of its own, so the stamp becomes the whole query.
        QVERIFY(QRegularExpression("^v=[0-9]{13}$")
                        .match(page.account.hub.requestsTo("GET", "/storage/room-icons/12-new.png")
                                       .first()
                                       .rawQuery)
                        .hasMatch());

        // Without "icon_url" the URL stays, under a new stamp; a failure says so.
        page.chat.answerJson(FakeChatHub::roomIcon(12), 201, QJsonObject());
        QVERIFY(page.click("roomIcon"));
        QTRY_COMPARE(page.account.hub.requestsTo("GET", "/storage/room-icons/12-new.png").size(),
                     2);
        // A 413 with an HTML body, not JSON, still shows the file-size failure message.
        page.chat.answer(FakeChatHub::roomIcon(12), Response::raw(413, "<html>"));
        QVERIFY(page.click("roomIcon"));
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("ルームアイコン更新失敗: ファイルサイズが大きすぎます"));

        QVERIFY(page.goBack());
        QTRY_VERIFY(page.result().has_value());
        // The earlier successful uploads make the page close reporting a change, even though the
        // last upload failed.
        QCOMPARE(page.result()->toBool(), true);
    }

    void showsWhatTheIconCanBe_data()
    {
        QTest::addColumn<QString>("iconUrl"); // "{hub}" stands for the fake hub's base URL
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("why"); // before the tooltip's "ルームアイコンを変更"
        // An empty URL is sent as a JSON null, and the icon falls back to the camera.
        QTest::newRow("no icon") << ""
                                 << "camera"
                                 << "";
        // A URL on the hub that has no default answer fails to load, and a placeholder picture
        // shows.
        QTest::newRow("an image that fails") << "{hub}/storage/missing.png"
                                             << "picture"
                                             << "";
        // A PNG on another host loads and shows as an image.
        QTest::newRow("another host") << "{outside}/storage/room-icons/12.png"
                                      << "image"
                                      << "";
        // A file URL never loads, and the placeholder shows with no reason given.
        QTest::newRow("a file URL") << "file:///etc/hostname"
                                    << "picture"
                                    << "";
        // An SVG that downloads fine is still not shown, and the tooltip gives the format reason.
        QTest::newRow("a drawing") << "{hub}/storage/room-icons/12.svg"
                                   << "picture"
                                   << "この形式の画像（SVG など）は表示しません";
        // The row's served body is a valid PNG followed by 20,000,000 zero bytes; the page refuses
        // it and gives the size reason.
        QTest::newRow("a padded picture") << "{hub}/storage/room-icons/12-padded.png"
                                          << "picture"
                                          << "大きすぎる画像は表示しません";
    }

    // Web images load from any host; another host never sees the login, and a file is never
    // read. An icon refused for what it holds says why in its tooltip.
    void showsWhatTheIconCanBe()
    {
        QFETCH(QString, iconUrl);
        QFETCH(QString, shows);
        QFETCH(QString, why);
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        // A well-formed SVG is served, so the refusal comes from its format and not from a failed
        // download.
        page.account.hub.setDefault(
                "GET", "/storage/room-icons/12.svg",
                Response::raw(200,
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" "
                              "height=\"64\"><circle r=\"32\" cx=\"32\" cy=\"32\"/></svg>",
                              "image/svg+xml"));
        // The PNG header stays intact and only the body length grows.
        page.account.hub.setDefault(
                "GET", "/storage/room-icons/12-padded.png",
                Response::raw(200, pngBytes() + QByteArray(20'000'000, '\0'), "image/png"));
        // A second, separate fake server acts as the other host; it has to start before its URL is
        // used.
        FakeHub outside;
        QVERIFY(outside.start());
        outside.setDefault("GET", "/storage/room-icons/12.png",
                           Response::raw(200, pngBytes(), "image/png"));
        iconUrl.replace("{hub}", page.account.hub.baseUrl());
        // The host is rewritten to localhost so the outside server's host differs from the hub's
        // in the URL.
        iconUrl.replace("{outside}", outside.baseUrl().replace("127.0.0.1", "localhost"));
        page.openAndSettle(roomWith(QJsonObject{
                {"icon_url",
                 iconUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(iconUrl)}}));
        QTRY_COMPARE(page.find("roomIcon")->property("shows").toString(), shows);
        const QString change = QStringLiteral("ルームアイコンを変更");
        // The tooltip is the change hint alone, or the reason, a newline and then the hint.
        QCOMPARE(page.find("roomIcon")->toolTip(),
                 why.isEmpty() ? change : why + QLatin1Char('\n') + change);
        // Whatever reached the other host carried no Authorization header.
        for (const FakeHub::Request &request : outside.requests())
            QVERIFY(!request.hasHeader("Authorization"));
        // Only the "another host" row should reach the outside server; every other row leaves it
        // untouched.
        QCOMPARE(outside.requests().isEmpty(), !iconUrl.contains("localhost"));
    }

    void setsTheNotificationLevel_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("changed");
        // The saved row keeps "mentions" selected, shows no message and closes as changed.
        QTest::newRow("saved") << Response::json(200, QJsonObject()) << "mentions"
                               << "" << true;
        // The refused row goes back to "all" and shows the refusal.
        QTest::newRow("refused") << Response::json(403, QJsonObject()) << "all"
                                 << "通知設定の変更に失敗しました: 権限がありません" << false;
    }

    // The new level shows at once and the control waits for the hub; a refusal brings the
    // previous one back.
    void setsTheNotificationLevel()
    {
        QFETCH(Response, answer);
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        // The 150 ms delay keeps the request open long enough to see the control disabled.
        page.chat.answer(FakeChatHub::notificationLevel(12), answer.withDelay(150));
        page.openAndSettle();
        auto *levels = page.find<SegmentedButtons>("notificationLevel");
        QCOMPARE(levels->selected(), QStringLiteral("all"));

        // The level already selected sends nothing.
        QVERIFY(page.click("segment_all"));
        QVERIFY(page.click("segment_mentions"));
        // The control is looked up again instead of reusing the earlier pointer.
        levels = page.find<SegmentedButtons>("notificationLevel");
        QCOMPARE(levels->selected(), QStringLiteral("mentions"));
        QCOMPARE(page.text("notificationDescription"),
                 QStringLiteral("自分がメンション（@あなた）されたときだけ通知します。"));
        QVERIFY(!levels->isEnabled());
        // The click helper returns false on a disabled segment, so no second level can go out
        // while one is pending.
        QVERIFY(!page.click("segment_none"));

        QTRY_VERIFY(page.find<SegmentedButtons>("notificationLevel")->isEnabled());
        QTEST(page.find<SegmentedButtons>("notificationLevel")->selected(), "selected");
        QTEST(shownAppMessage(), "message");
        const QList<FakeHub::Request> sent = page.chat.seen(FakeChatHub::notificationLevel(12));
        // Exactly one request was sent: clicking the selected "all" sent nothing, and "none" was
        // blocked.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().body, QByteArray(R"({"level":"mentions"})"));

        QVERIFY(page.goBack());
        QTRY_VERIFY(page.result().has_value());
        QTEST(page.result()->toBool(), "changed");
    }

    // The owner edits the window, saves both times or clears them; with one time only nothing
    // is sent.
    void editsTheNotifyWindow()
    {
        // Chat flavour, owner: the telephony answer below has no number, so the notify window card
        // stays in place of the telephony cards.
        RoomSettingsPage page(AppVariant::chat, RoomSettingsPage::owner);
        page.chat.setDefault(FakeChatHub::telephony(12), Response::json(200, withoutNumber()));
        // The room read on entering holds a window written without padding, "9:5" to "9".
        page.chat.setDefault(
                FakeChatHub::enterRoom(12),
                Response::json(200,
                               QJsonObject{{"room",
                                            roomWith(QJsonObject{{"notify_window",
                                                                  QJsonObject{{"start", "9:5"},
                                                                              {"end", "9"}}}})}}));
        page.openAndSettle();
        // "9:5" is shown padded as 09:05, while the bare "9" is taken as no end time and shows the
        // placeholder.
        QTRY_COMPARE(page.find<QPushButton>("windowStartButton")->text(), QStringLiteral("09:05"));
        QCOMPARE(page.find<QPushButton>("windowEndButton")->text(), QStringLiteral("終了時刻"));
        // The clear button stays hidden while only one time is set.
        QVERIFY(!page.find("clearWindowButton"));

        // With one time missing, the page refuses to save on its own side and sends nothing.
        QVERIFY(page.click("saveWindowButton"));
        QCOMPARE(shownAppMessage(), QStringLiteral("開始と終了の両方を指定してください"));
        QVERIFY(page.chat.seen(FakeChatHub::notifyWindow(12)).isEmpty());

        QVERIFY(page.click("windowEndButton"));
        QTRY_COMPARE(page.dialogTitle(), QStringLiteral("時刻を選択"));
        auto *time = page.dialog()->findChild<QTimeEdit *>("timePickField");
        // The picker for the unset end opens at 09:00.
        QCOMPARE(time->time(), QTime(9, 0));
        time->setTime(QTime(18, 30));
        QVERIFY(page.pressDialogButton("OK"));
        QTRY_COMPARE(page.find<QPushButton>("windowEndButton")->text(), QStringLiteral("18:30"));
        // Picking a time only changes the button; nothing is sent until save.
        QVERIFY(page.chat.seen(FakeChatHub::notifyWindow(12)).isEmpty());

        QVERIFY(page.click("saveWindowButton"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("通知時間を保存しました"));
        // value(0) returns an empty request if none was recorded, so a missing save fails the
        // compare instead of crashing. The times go out zero-padded.
        QCOMPARE(page.chat.seen(FakeChatHub::notifyWindow(12)).value(0).body,
                 QByteArray(R"({"start":"09:05","end":"18:30"})"));

        // Clearing sends both times as JSON null and resets the buttons to their placeholders.
        QVERIFY(page.click("clearWindowButton"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("通知時間を解除しました"));
        QCOMPARE(page.chat.seen(FakeChatHub::notifyWindow(12)).value(1).body,
                 QByteArray(R"({"start":null,"end":null})"));
        QCOMPARE(page.find<QPushButton>("windowStartButton")->text(), QStringLiteral("開始時刻"));

        // With both times cleared, save does send, and the scripted 403 shows the save failure.
        page.chat.answerJson(FakeChatHub::notifyWindow(12), 403, QJsonObject());
        QVERIFY(page.click("saveWindowButton"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("保存に失敗しました: ") + refusedText);
    }

    // Everyone but the owner reads the window as one line, once the room has loaded.
    void showsTheNotifyWindowToOthers()
    {
        // Phone flavour, member: the read-only line is shown without any owner controls.
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        const QJsonObject window{{"start", "22:00"}, {"end", "7:30"}};
        // The room read is delayed by 100 ms, so the card can be checked before and after it
        // arrives.
        page.chat.answer(
                FakeChatHub::enterRoom(12),
                Response::json(
                        200,
                        QJsonObject{{"room", roomWith(QJsonObject{{"notify_window", window}})}})
                        .withDelay(100));
        // The window the room list handed over is not what the card shows.
        page.open(roomWith(QJsonObject{{"notify_window", window}}));
        // Before the read answers, the card shows "not set" even though the handed-over room has a
        // window.
        QCOMPARE(page.text("notifyWindowText"), QStringLiteral("未設定（常に即時通知）"));
        // After the read, the times are joined by a wave dash and the end is zero-padded (7:30
        // becomes 07:30).
        QTRY_COMPARE(page.text("notifyWindowText"), QStringLiteral("22:00 〜 07:30"));
        QVERIFY(!page.find("windowStartButton") && !page.find("saveWindowButton"));
        QVERIFY(!page.find("clearWindowButton"));
    }

    void deletesTheRoom_data()
    {
        QTest::addColumn<AppVariant::Value>("flavour");
        QTest::addColumn<Response>("numbers");  // the phone information's answer
        QTest::addColumn<QString>("dialog");    // the confirmation's title
        QTest::addColumn<QString>("paragraph"); // how the confirmation ends
        QTest::addColumn<bool>("deleted");
        const QString plain = QStringLiteral("この操作は取り消せません。");
        const QString unknown = QStringLiteral("それでも削除しますか？");
        // The number record without its number: the plain confirmation is shown.
        QJsonObject noNumber = FakeChatHub::phoneNumberJson();
        noNumber.remove("phone_number");
        // The number stays but the user is not an organisation admin, so deletion is blocked.
        QJsonObject notAdmin = FakeChatHub::phoneNumberJson();
        notAdmin.insert("is_org_admin", false);
        QTest::newRow("no number") << AppVariant::chat << Response::json(200, noNumber)
                                   << "ルームを削除" << plain << true;
        // The confirmation names the number from the fake number record.
        QTest::newRow("a number, organisation admin")
                << AppVariant::chat << Response::json(200, FakeChatHub::phoneNumberJson())
                << "ルームを削除"
                << "電話番号「0501234567」も同時に解約されます。" << true;
        QTest::newRow("a number, not an admin")
                << AppVariant::chat << Response::json(200, notAdmin) << "ルームを削除できません"
                << "組織管理者にお問い合わせください。" << false;
        // A 500 for the numbers leaves their state unknown; deletion is still offered with the
        // unknown ending.
        QTest::newRow("numbers failed to load")
                << AppVariant::chat << Response::json(500, QJsonObject()) << "ルームを削除"
                << unknown << true;
        // A 5 s delay keeps the number load pending while the confirmation opens.
        QTest::newRow("numbers still loading")
                << AppVariant::chat
                << Response::json(200, FakeChatHub::phoneNumberJson()).withDelay(5000)
                << "ルームを削除" << unknown << true;
        // The phone flavour never asks for numbers, so the scripted answer goes unused and the
        // plain ending shows.
        QTest::newRow("phone flavour") << AppVariant::sip << Response::json(200, noNumber)
                                       << "ルームを削除" << plain << true;
    }

    // The owner deletes after confirming; the page then closes with "deleted". A room with a
    // number needs an organisation admin, and a number state not known yet is said so.
    void deletesTheRoom()
    {
        QFETCH(AppVariant::Value, flavour);
        QFETCH(Response, numbers);
        QFETCH(QString, paragraph);
        QFETCH(bool, deleted);
        RoomSettingsPage page(flavour, RoomSettingsPage::owner);
        // The numbers answer is scripted in every row, including the phone row that never uses it.
        page.chat.answer(FakeChatHub::phoneNumber(12), numbers);
        page.openAndSettle();
        // A number state that loads shows its card.
        if (flavour == AppVariant::chat && numbers.status == 200 && !numbers.delayMs)
            QTRY_VERIFY(page.find("phoneNumberCard"));

        QVERIFY(page.click("deleteRoomButton"));
        QTRY_VERIFY(page.dialog());
        QTEST(page.dialogTitle(), "dialog");
        QVERIFY2(page.dialogText().endsWith(paragraph), qPrintable(page.dialogText()));
        // The blocking dialog offers only a close button; closing sends no delete and leaves the
        // page open.
        if (!deleted) {
            QVERIFY(page.pressDialogButton("閉じる"));
            QTRY_VERIFY(!page.dialog());
            QVERIFY(page.chat.seen(FakeChatHub::deleteRoom(12)).isEmpty());
            QVERIFY(page.screen);
            return;
        }
        // Every deletable confirmation opens with the same warning paragraph, and only its ending
        // differs per row.
        QVERIFY(page.dialogText().startsWith(
                "ルームと、すべてのメッセージ・アップロード済みファイルを完全に削除します。\n"));
        QVERIFY(page.pressDialogButton("削除する"));
        QTRY_VERIFY(page.result().has_value());
        // A deletion closes with the string "deleted" instead of the changed flag.
        QCOMPARE(page.result()->toString(), QStringLiteral("deleted"));
        QCOMPARE(page.chat.seen(FakeChatHub::deleteRoom(12)).size(), 1);
    }

    // Cancelling sends nothing; a refusal keeps the page with the button enabled again.
    void aDeletionCanBeCancelledOrRefused()
    {
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        // A delayed 403 keeps the delete pending long enough to see the progress indicator and the
        // disabled button.
        page.chat.answer(FakeChatHub::deleteRoom(12),
                         Response::json(403, QJsonObject()).withDelay(150));
        page.openAndSettle();
        QVERIFY(page.click("deleteRoomButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("キャンセル"));
        QTRY_VERIFY(!page.dialog());
        QVERIFY(page.chat.seen(FakeChatHub::deleteRoom(12)).isEmpty());

        QVERIFY(page.click("deleteRoomButton"));
        QTRY_VERIFY(page.dialog());
        QVERIFY(page.pressDialogButton("削除する"));
        // While the delete is pending, a progress indicator shows and the delete button is
        // disabled.
        QTRY_VERIFY(page.find("deletingProgress"));
        QVERIFY(!page.find<QToolButton>("deleteRoomButton")->isEnabled());
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("削除に失敗しました: ") + refusedText);
        QVERIFY(page.find<QToolButton>("deleteRoomButton")->isEnabled());
        // After a refusal, the page stays open and has no result.
        QVERIFY(page.screen && !page.result().has_value());
    }

    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("ending");
        // Every change is paired with every ending from notProvingEndings; the row name combines
        // both.
        for (const char *change : {"name", "level", "window", "deletion"}) {
            for (const QString &ending : FakeHub::Response::notProvingEndings())
                QTest::addRow("%s, %s", change, qPrintable(ending)) << change << ending;
        }
    }

    // A change the hub stored and then answered with a 500, or whose connection was cut after
    // the hub read it: the page says, in the one wording, that it is not known yet, never that
    // it failed, frees its controls, and shows the room as the hub holds it, read back.
    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds()
    {
        QFETCH(QString, change);
        QFETCH(QString, ending);
        // The wait object for this ending is held until the slot returns.
        const auto shortWait = ShortChangeWait::forEnding(ending);
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::owner);
        // The room the read-back returns for each change. The window and deletion rows share the
        // window version, which the deletion row never uses.
        const QJsonObject held = change == QLatin1String("name") ? roomWith({{"name", "営業一課"}})
                : change == QLatin1String("level")
                ? roomWith({{"notification_level", "mentions"}})
                : roomWith({{"notify_window", QJsonObject{{"start", "09:00"}, {"end", "18:00"}}}});
        // The route of the change under test, so the check below can count how many times it was
        // sent.
        const HubRoute route = change == QLatin1String("name") ? FakeChatHub::roomName(12)
                : change == QLatin1String("level")             ? FakeChatHub::notificationLevel(12)
                : change == QLatin1String("window")            ? FakeChatHub::notifyWindow(12)
                                                               : FakeChatHub::deleteRoom(12);
        // The change route ends with the row's non-proving ending; the room read afterwards
        // returns the held room, or a 404 for deletion.
        page.chat.storeThenEnd(route, FakeChatHub::enterRoom(12),
                               change == QLatin1String("deletion")
                                       ? Response::json(404, QJsonObject())
                                       : Response::json(200, QJsonObject{{"room", held}}),
                               Response::notProving(ending));
        page.openAndSettle();
        // Room reads made during opening, counted so a later, larger count proves the page read
        // the room again.
        const qsizetype reads = page.chat.seen(FakeChatHub::enterRoom(12)).size();

        if (change == QLatin1String("name")) {
            QVERIFY(page.click("editRoomNameButton"));
            QTRY_VERIFY(page.dialog());
            auto *field = page.dialog()->findChild<QLineEdit *>("roomNameField");
            field->selectAll();
            RoomSettingsPage::type(field, QStringLiteral("営業一課"));
            QVERIFY(page.pressDialogButton("保存"));
        } else if (change == QLatin1String("level")) {
            QVERIFY(page.click("segment_mentions"));
        } else if (change == QLatin1String("window")) {
            // Sent 08:00 to 17:00; the hub holds what another owner saved meanwhile.
            for (const auto &[button, time] : {std::pair{"windowStartButton", QTime(8, 0)},
                                               std::pair{"windowEndButton", QTime(17, 0)}}) {
                QVERIFY(page.click(button));
                QTRY_VERIFY(page.dialog());
                page.dialog()->findChild<QTimeEdit *>("timePickField")->setTime(time);
                QVERIFY(page.pressDialogButton("OK"));
                QTRY_VERIFY(!page.dialog());
            }
            QVERIFY(page.click("saveWindowButton"));
        } else {
            QVERIFY(page.click("deleteRoomButton"));
            QTRY_VERIFY(page.dialog());
            QVERIFY(page.pressDialogButton("削除する"));
        }
        // The same not-yet-known wording is expected for all four changes.
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("設定の変更がサーバーに届いたか、まだ確認できていません。"));
        QTRY_VERIFY(page.chat.seen(FakeChatHub::enterRoom(12)).size() > reads);
        // The change went out exactly once; the page does not resend it.
        QCOMPARE(page.chat.seen(route).size(), 1);
        if (change == QLatin1String("deletion")) {
            // The hub no longer has the room: the page closes as after a deletion.
            QTRY_VERIFY(page.result().has_value());
            QCOMPARE(page.result()->toString(), QStringLiteral("deleted"));
            return;
        }
        if (change == QLatin1String("name")) {
            QTRY_COMPARE(page.text("roomName"), QStringLiteral("営業一課"));
        } else if (change == QLatin1String("level")) {
            QTRY_VERIFY(page.find<SegmentedButtons>("notificationLevel")->isEnabled());
            // Freed as the change ends; the level the hub holds shows once it is read back.
            QTRY_COMPARE(page.find<SegmentedButtons>("notificationLevel")->selected(),
                         QStringLiteral("mentions"));
        } else {
            // The buttons show the 09:00 to 18:00 that the hub holds, not the 08:00 to 17:00 that
            // was sent.
            QTRY_COMPARE(page.find<QPushButton>("windowEndButton")->text(),
                         QStringLiteral("18:00"));
            QCOMPARE(page.find<QPushButton>("windowStartButton")->text(), QStringLiteral("09:00"));
            // The save button is usable again after the unknown outcome.
            QVERIFY(page.find<QPushButton>("saveWindowButton")->isEnabled());
            // A screenshot is taken only for the "reset" ending, after the message is fully shown;
            // the check needs a non-empty return from saveScreenshot.
            if (ending == QLatin1String("reset")) {
                QTRY_VERIFY(appMessageShownWhole());
                QVERIFY(!saveScreenshot(page.host.get(),
                                        QStringLiteral("room_settings_change_not_known"))
                                 .isEmpty());
            }
        }
        // What the hub holds counts as a change of the room for the list behind the page.
        QVERIFY(page.goBack());
        QTRY_VERIFY(page.result().has_value());
        // The page reports a change after any change of unknown outcome.
        QCOMPARE(page.result()->toBool(), true);
    }

    // Alt+Left, the desktop's back step, closes the page with the changed flag as well.
    void theBackStepClosesWithTheChangedFlag()
    {
        RoomSettingsPage page(AppVariant::sip, RoomSettingsPage::member);
        page.openAndSettle();
        // The window has to be active for the key click to reach the focused button.
        page.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.host.get()));
        page.find("editRoomNameButton")->setFocus();
        // Alt+Left goes to the focused button, the way a desktop user would press it.
        QTest::keyClick(page.find("editRoomNameButton"), Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(page.result().has_value());
        // The result is checked as a Bool, not a string, so a plain back step never reads as a
        // deletion.
        QCOMPARE(page.result()->typeId(), QMetaType::Bool);
        // False, because nothing was changed before going back.
        QCOMPARE(page.result()->toBool(), false);
    }
};

// The class declares Q_OBJECT in this source file, so its generated .moc has to be included after
// the class is complete.
TAMSEL_TEST(ChatRoomSettingsScreenTest)
#include "chat_room_settings_screen_test.moc"
