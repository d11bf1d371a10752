/*
 * Tests the decisions behind each room-list row: how sortRoomsForDisplay orders rooms and how a
 * stored sort mode name is read back. It also covers which rooms a flavour shows and marks with a
 * phone badge, and how unread counts become badge text. Further cases check how
 * RoomListRow::forRoom and RoomListRow::forDm fill a row's title, subtitle, icons and avatar. The
 * room helper builds rooms from JSON through ChatRoom::fromJson, and orders are compared as the
 * name#id strings produced by names, so rooms with equal names stay distinguishable.
 */
#include "support/test_registry.h"

#include "chat/screens/chat_room_list_screen.h"
#include "chat/screens/room_list_row.h"
#include "utils/shown_text.h"
#include "widgets/unread_badge.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

ChatRoom room(qint64 id, const QString &name, const QJsonObject &extra = QJsonObject())
{
    QJsonObject json{{"id", id}, {"name", name}};
    // Extra keys are inserted after id and name, so an extra entry with the same key replaces
    // them.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        json.insert(it.key(), it.value());
    return ChatRoom::fromJson(json);
}

QStringList names(const QList<ChatRoom> &rooms)
{
    QStringList shown;
    for (const ChatRoom &r : rooms)
        shown.append(QStringLiteral("%1#%2").arg(r.name()).arg(r.id()));
    return shown;
}

} // namespace

// What the room list decides before painting: the order, the flavour filter, the marks, and
// what each row shows.
class RoomListRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ordersTheRooms_data()
    {
        QTest::addColumn<QList<ChatRoom>>("rooms");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("order");

        const QList<ChatRoom> mixed = {room(1, "beta"), room(2, "Alpha"), room(3, "alpha")};
        QTest::newRow("recency keeps the hub's order")
                << mixed << int(RoomSortMode::recency)
                << QStringList{"beta#1", "Alpha#2", "alpha#3"};
        // Alpha#2 comes before alpha#3 because the two are equal once lower-cased and the hub
        // order breaks the tie, so the sort must be stable.
        QTest::newRow("by name, lower-cased, equal names in hub order")
                << mixed << int(RoomSortMode::name) << QStringList{"Alpha#2", "alpha#3", "beta#1"};
        const QList<ChatRoom> japanese = {room(4, "総務"), room(5, "営業部"), room(6, "Zoom"),
                                          room(7, "")};
        // Ordering follows UTF-16 code units rather than a locale: the empty name first, then
        // Latin, then 営 before 総 because its code unit is lower.
        QTest::newRow("by code unit, no collation")
                << japanese << int(RoomSortMode::name)
                << QStringList{"#7", "Zoom#6", "営業部#5", "総務#4"};
        QTest::newRow("empty") << QList<ChatRoom>() << int(RoomSortMode::name) << QStringList();
    }

    void ordersTheRooms()
    {
        QFETCH(QList<ChatRoom>, rooms);
        QFETCH(int, mode);
        QFETCH(QStringList, order);
        const QList<ChatRoom> before = rooms;
        QCOMPARE(names(sortRoomsForDisplay(rooms, RoomSortMode(mode))), order);
        QCOMPARE(rooms, before); // the given list is never reordered
    }

    void readsTheStoredSortMode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("name") << "name" << int(RoomSortMode::name);
        QTest::newRow("recency") << "recency" << int(RoomSortMode::recency);
        // Only the exact lower-case names are recognised; a different case, an unknown name or a
        // null string all fall back to recency.
        QTest::newRow("another case") << "Name" << int(RoomSortMode::recency);
        QTest::newRow("unknown") << "alphabetical" << int(RoomSortMode::recency);
        QTest::newRow("none") << QString() << int(RoomSortMode::recency);
    }

    void readsTheStoredSortMode()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        QCOMPARE(int(roomSortModeFromName(stored)), mode);
        // Writing a mode's name and reading it back must give the same mode.
        QCOMPARE(roomSortModeFromName(roomSortModeName(RoomSortMode(mode))), RoomSortMode(mode));
    }

    void filtersByFlavourAndMarksPhoneRooms()
    {
        QVERIFY(roomVisibleInFlavor("chat", AppVariant::chat));
        QVERIFY(roomVisibleInFlavor("sip", AppVariant::sip));
        QVERIFY(!roomVisibleInFlavor("chat", AppVariant::sip));
        // Flavour matching is case-sensitive, and a room with an empty flavour is hidden in the
        // chat variant.
        QVERIFY(!roomVisibleInFlavor("SIP", AppVariant::sip));
        QVERIFY(!roomVisibleInFlavor("", AppVariant::chat));
        // The phone badge needs both a room with a phone number and the chat variant.
        QVERIFY(roomShowsPhoneBadge(true, AppVariant::chat));
        QVERIFY(!roomShowsPhoneBadge(true, AppVariant::sip));
        QVERIFY(!roomShowsPhoneBadge(false, AppVariant::chat));
    }

    void writesUnreadBadges_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("badge");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        // Counts from 100 upward collapse to "99+", while zero and negative counts give no badge.
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("250") << 250 << "99+";
        QTest::newRow("negative") << -3 << "";
    }

    void writesUnreadBadges()
    {
        QFETCH(int, count);
        QFETCH(QString, badge);
        QCOMPARE(unreadBadgeText(count), badge);
        // The row must carry the same text that unreadBadgeText gives for the room's unread_count.
        const RoomListRow row = RoomListRow::forRoom(room(12, "営業部", {{"unread_count", count}}),
                                                     AppVariant::chat);
        QCOMPARE(row.badge, badge);
    }

    void drawsTheRoomAvatar_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("disc");

        // Latin initials are upper-cased; ids 0 and 6 get the same disc colour despite different
        // names, and a negative id still gets a colour.
        QTest::newRow("Latin, upper-cased") << qint64(0) << "sales"
                                            << "S"
                                            << "#ffadad";
        QTest::newRow("kanji") << qint64(7) << "営業部"
                               << "営"
                               << "#ffd6a5";
        // A room with no name still gets an initial, "R".
        QTest::newRow("no name") << qint64(6) << ""
                                 << "R"
                                 << "#ffadad";
        QTest::newRow("negative id") << qint64(-1) << "総務"
                                     << "総"
                                     << "#bdb2ff";
        // The emoji is a surrogate pair, so the initial must take both code units rather than half
        // of it.
        QTest::newRow("an emoji stays whole") << qint64(2) << "🎉イベント"
                                              << "🎉"
                                              << "#fdffb6";
    }

    void drawsTheRoomAvatar()
    {
        QFETCH(qint64, id);
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QFETCH(QString, disc);
        const RoomListRow row = RoomListRow::forRoom(room(id, name), AppVariant::chat);
        QCOMPARE(row.avatar.initial, initial);
        QCOMPARE(row.avatar.background.name(), disc);
        // Every room avatar has white lettering and radius 28, and without icon_url it has no
        // image URL.
        QCOMPARE(row.avatar.foreground, QColor(Qt::white));
        QCOMPARE(row.avatar.radius, 28.0);
        QVERIFY(row.avatar.imageUrl.isEmpty());
    }

    void fillsTheRoomRow()
    {
        const ChatRoom full =
                room(12, "営業部",
                     {{"is_group_room", true},
                      {"has_phone_number", true},
                      {"icon_url", "https://hub.example.jp/storage/12.png"},
                      {"updated_at", "2024-05-01T10:15:00Z"},
                      {"messages", QJsonArray{QJsonObject{{"content", "了解です"}}}}});
        const RoomListRow chat = RoomListRow::forRoom(full, AppVariant::chat);
        QVERIFY(chat.groupIcon && chat.phoneIcon && chat.chevron && !chat.lockIcon);
        QCOMPARE(chat.title, QStringLiteral("営業部"));
        QCOMPARE(chat.subtitle, QStringLiteral("了解です"));
        // The icon URL gets a v query from updated_at, percent-encoded so its colons become %3A,
        // so the URL differs whenever updated_at does.
        QCOMPARE(
                chat.avatar.imageUrl,
                QStringLiteral("https://hub.example.jp/storage/12.png?v=2024-05-01T10%3A15%3A00Z"));
        // With an image, the initial is still drawn behind it.
        QVERIFY(chat.avatar.initialBehindImage);
        // In the sip variant the phone icon is dropped even though the room has a phone number.
        QVERIFY(!RoomListRow::forRoom(full, AppVariant::sip).phoneIcon);
        // A room without messages shows the "メッセージなし" placeholder.
        QCOMPARE(RoomListRow::forRoom(room(13, "総務"), AppVariant::chat).subtitle,
                 QStringLiteral("メッセージなし"));
        const ChatRoom fileOnly =
                room(14, "資料", {{"messages", QJsonArray{QJsonObject{{"content", ""}}}}});
        // A message with empty content gives an empty subtitle instead of the placeholder.
        QCOMPARE(RoomListRow::forRoom(fileOnly, AppVariant::chat).subtitle, QString());
    }

    // A title or preview of a line with its emoji is kept whole for the line to elide; what no
    // line can show is cut first.
    void keepsALineWorthOfTitleAndPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const QString thumbs = QStringLiteral("了解です") + QStringLiteral("👍").repeated(10);
        const QString party = QStringLiteral("🎉🇯🇵👨‍👩‍👧‍👦").repeated(6);
        // Holds 256 × 1024 copies of あ, far more than a line can show.
        const QString huge(256 * 1024, QChar(0x3042));
        QTest::newRow("a reply and ten emoji") << thumbs << thumbs;
        // Flags and joined family emoji span several code points, and they must come through
        // unchanged.
        QTest::newRow("a line of emoji, flags and families") << party << party;
        QTest::newRow("a quarter of a megabyte")
                << huge << QString(ShownText::lineBudget.units, QChar(0x3042)) + QChar(0x2026);
    }

    void keepsALineWorthOfTitleAndPreview()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        const RoomListRow row = RoomListRow::forRoom(
                room(12, text, {{"messages", QJsonArray{QJsonObject{{"content", text}}}}}),
                AppVariant::chat);
        QCOMPARE(row.title, kept);
        // Title and subtitle are both trimmed the same way.
        QCOMPARE(row.subtitle, kept);
    }

    void fillsTheDmRow()
    {
        const DmRoom withPicture(40, QStringLiteral("佐藤"),
                                 QStringLiteral("https://hub.example.jp/a/7.png"), std::nullopt,
                                 QStringLiteral("また後で"));
        const RoomListRow row = RoomListRow::forDm(withPicture);
        // DM rows show a lock but neither the room icons nor the chevron, and their avatar radius
        // is 24 rather than 28.
        QVERIFY(row.lockIcon && !row.chevron && !row.groupIcon && !row.phoneIcon);
        QCOMPARE(row.title, QStringLiteral("佐藤"));
        QCOMPARE(row.subtitle, QStringLiteral("また後で"));
        QCOMPARE(row.avatar.radius, 24.0);
        // A picture that fails leaves the plain disc: no initial behind it.
        QVERIFY(row.avatar.initial.isEmpty() && !row.avatar.initialBehindImage);

        const DmRoom plain(41, QStringLiteral("suzuki"), std::nullopt, std::nullopt, std::nullopt);
        // Without a picture, the initial is the name's first letter as written, lower-case here,
        // unlike room initials, which are upper-cased.
        QCOMPARE(RoomListRow::forDm(plain).avatar.initial, QStringLiteral("s"));
        QCOMPARE(RoomListRow::forDm(plain).subtitle,
                 QStringLiteral("揮発・24時間で自動削除されます"));
        const DmRoom nameless(42, QString(), QString(), std::nullopt, QString());
        // An empty name gives "?" as the initial, and an empty preview string also falls back to
        // the placeholder.
        QCOMPARE(RoomListRow::forDm(nameless).avatar.initial, QStringLiteral("?"));
        QCOMPARE(RoomListRow::forDm(nameless).subtitle,
                 QStringLiteral("揮発・24時間で自動削除されます"));
    }
};

TAMSEL_TEST(RoomListRowsTest)
#include "room_list_rows_test.moc"
