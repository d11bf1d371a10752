/*
 * Checks how ChatRoom and DmRoom read the hub's JSON, how ChatRoom writes its JSON back, and how a
 * DmRoom turns into a ChatRoom. roomFields and dmFields flatten each record into a map from field
 * name to text. The data-driven rows give a JSON text together with only the fields they care
 * about, and RecordFields::check parses the text and compares those fields; a row marked "fails"
 * instead expects fromJson to throw. Two standalone slots compare ChatRoom::toJson's exact bytes
 * and the whole field map of a converted DM.
 */
#include "chat/models/chat_room.h"
#include "chat/models/dm_room.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QTest>

using RecordFields::shown;

namespace {

// Maps every ChatRoom accessor to a text so that any row can name any subset of fields. Optional
// values go through shown and read "none" when absent. The notify window joins its start and end
// with a dash, so a room with neither end reads "none-none".
RecordFields::Fields roomFields(const ChatRoom &r)
{
    return {
            {"id", shown(r.id())},
            {"name", r.name()},
            {"createdAt", r.createdAt()},
            {"updatedAt", r.updatedAt()},
            {"icon", shown(r.icon())},
            {"iconUrl", shown(r.iconUrl())},
            {"lastMessage", shown(r.lastMessage())},
            {"muted", shown(r.muted())},
            {"notificationLevel", r.notificationLevel()},
            {"isSecret", shown(r.isSecret())},
            {"notifyWindow", shown(r.notifyWindowStart()) + "-" + shown(r.notifyWindowEnd())},
            {"unreadCount", shown(r.unreadCount())},
            {"hasPhoneNumber", shown(r.hasPhoneNumber())},
            {"flavor", r.flavor()},
            {"isGroupRoom", shown(r.isGroupRoom())},
    };
}

// The same flattening for DmRoom's five accessors. In the rows below, a DM without a usable peer
// name still yields a fixed fallback name rather than an empty one.
RecordFields::Fields dmFields(const DmRoom &d)
{
    return {
            {"id", shown(d.id())},
            {"name", d.name()},
            {"avatarUrl", shown(d.avatarUrl())},
            {"expiresAt", shown(d.expiresAt())},
            {"lastMessage", shown(d.lastMessage())},
    };
}

} // namespace

class ChatRoomTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheHubsRoom_data()
    {
        // The expected text is a list of "key=value" pairs separated by semicolons, and only those
        // keys are checked; the whole text "fails" means the parse must throw.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        // The id is the one key this row supplies, and it yields every default: empty dates,
        // "none" optionals, notification level "all", flavor "chat" and zero unread.
        QTest::newRow("only an id: every default")
                << QByteArray(R"({"id":12})")
                << "id=12;name=;createdAt=;updatedAt=;icon=none;iconUrl=none;lastMessage=none;"
                   "muted=false;notificationLevel=all;isSecret=false;notifyWindow=none-none;"
                   "unreadCount=0;hasPhoneNumber=false;flavor=chat;isGroupRoom=false";
        // The last message comes from the first entry of "messages", not the second. A type of
        // "group" leaves isSecret false. The id is left out of the expected pairs, so it is not
        // compared.
        QTest::newRow("a whole room") << QByteArray(
                R"({"id":12,"name":"営業部","created_at":"2024-04-01","updated_at":)"
                R"("2024-05-01","icon":"rooms/12.png","icon_url":"/storage/rooms/12.png",)"
                R"("messages":[{"content":"明日は10時から"},{"content":"古い"}],)"
                R"("muted":true,"notification_level":"mentions","type":"group",)"
                R"("notify_window":{"start":"09:00","end":"18:00"},"unread_count":3,)"
                R"("has_phone_number":true,"flavor":"sip","is_group_room":true})")
                                      << "name=営業部;createdAt=2024-04-01;updatedAt=2024-05-01;"
                                         "icon=rooms/12.png;"
                                         "iconUrl=/storage/rooms/"
                                         "12.png;lastMessage=明日は10時から;muted=true;"
                                         "notificationLevel=mentions;isSecret=false;notifyWindow="
                                         "09:00-18:00;"
                                         "unreadCount=3;hasPhoneNumber=true;flavor=sip;isGroupRoom="
                                         "true";
        // A numeric unread count is cut to a whole number, not rounded: both 2.0 and 2.9 give 2.
        // The same count written as text makes the whole parse throw.
        QTest::newRow("unread count 2.0")
                << QByteArray(R"({"id":1,"unread_count":2.0})") << "unreadCount=2";
        QTest::newRow("unread count truncated")
                << QByteArray(R"({"id":1,"unread_count":2.9})") << "unreadCount=2";
        QTest::newRow("unread count as text")
                << QByteArray(R"({"id":1,"unread_count":"2"})") << "fails";
        // Only the type "secret" sets isSecret; the "group" type in the whole-room row leaves it
        // false.
        QTest::newRow("secret") << QByteArray(R"({"id":1,"type":"secret"})") << "isSecret=true";
        // An empty list, a newest entry without content, and a value that is not a list all give
        // no last message, and none of them makes the parse throw.
        QTest::newRow("empty message list")
                << QByteArray(R"({"id":1,"messages":[]})") << "lastMessage=none";
        QTest::newRow("newest message without content")
                << QByteArray(R"({"id":1,"messages":[{"id":3}]})") << "lastMessage=none";
        QTest::newRow("messages not a list")
                << QByteArray(R"({"id":1,"messages":"x"})") << "lastMessage=none";
        // A notify window that is not an object leaves both ends absent instead of failing the
        // parse.
        QTest::newRow("notify window not an object")
                << QByteArray(R"({"id":1,"notify_window":"09:00-18:00"})")
                << "notifyWindow=none-none";
        // Each flag is set only by a JSON true. The text "true", the number 1 and null all read as
        // false.
        QTest::newRow("flags only for true")
                << QByteArray(
                           R"({"id":1,"muted":"true","has_phone_number":1,"is_group_room":null})")
                << "muted=false;hasPhoneNumber=false;isGroupRoom=false";
        // An id written as numeric text, a missing id and a fractional id all make the room parse
        // throw.
        QTest::newRow("id as numeric text") << QByteArray(R"({"id":"12"})") << "fails";
        QTest::newRow("id missing") << QByteArray(R"({"name":"営業部"})") << "fails";
        QTest::newRow("fractional id") << QByteArray(R"({"id":12.5})") << "fails";
    }

    // Runs once per data row. check returns a description of the first mismatch, or an empty text,
    // and QVERIFY2 prints that description when a row fails.
    void readsTheHubsRoom()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString mismatch = RecordFields::check<ChatRoom>(json, expected, roomFields);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The whole byte string is compared, so key order matters. toJson writes only id, name, the
    // two dates, icon, icon_url and a camelCase lastMessage key. An unset createdAt is written as
    // an empty text and an unset icon as null, and the unread count of 3 does not appear in the
    // output.
    void roomToJsonKeepsItsKeyOrder()
    {
        ChatRoom::Fields fields;
        fields.id = 12;
        fields.name = QStringLiteral("営業部");
        fields.updatedAt = QStringLiteral("2024-05-01");
        fields.iconUrl = QStringLiteral("/storage/rooms/12.png");
        fields.lastMessage = QStringLiteral("明日は10時から");
        fields.unreadCount = 3;
        QCOMPARE(ChatRoom(fields).toJson().toJson(),
                 QByteArray(R"({"id":12,"name":"営業部","created_at":"","updated_at":"2024-05-01",)"
                            R"("icon":null,"icon_url":"/storage/rooms/12.png",)"
                            R"("lastMessage":"明日は10時から"})"));
    }

    void readsTheHubsDm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        // The name and avatar come from the nested peer object, while the expiry and the last
        // message are read from top-level keys.
        QTest::newRow("whole DM")
                << QByteArray(R"({"id":40,"peer":{"name":"佐藤","avatar_url":"/a/7.png"},)"
                              R"("expires_at":"2024-05-02T10:00:00Z","last_message":"また後で"})")
                << "id=40;name=佐藤;avatarUrl=/a/7.png;expiresAt=2024-05-02T10:00:00Z;"
                   "lastMessage=また後で";
        // With no peer, the fallback name is used and the avatar, expiry and last message are all
        // absent.
        QTest::newRow("no peer") << QByteArray(
                R"({"id":40})") << "name=名無しさん;avatarUrl=none;expiresAt=none;lastMessage=none";
        // A null peer, or a peer object without a name, also falls back to the fixed name; a peer
        // that is plain text makes the parse throw.
        QTest::newRow("peer null") << QByteArray(R"({"id":40,"peer":null})") << "name=名無しさん";
        QTest::newRow("peer without name")
                << QByteArray(R"({"id":40,"peer":{"avatar_url":"/a/7.png"}})")
                << "name=名無しさん;avatarUrl=/a/7.png";
        QTest::newRow("peer as text") << QByteArray(R"({"id":40,"peer":"佐藤"})") << "fails";
        // As with ChatRoom, an id given as text makes the DM parse throw.
        QTest::newRow("id as text") << QByteArray(R"({"id":"40"})") << "fails";
    }

    void readsTheHubsDm()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Same check as for rooms, with dmFields flattening the parsed DmRoom.
        const QString mismatch = RecordFields::check<DmRoom>(json, expected, dmFields);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // The conversation opens a DM as a secret room that carries nothing but its id and name.
    void dmOpensAsASecretRoom()
    {
        // The avatar, expiry and last message are all filled in here, so the expected map below
        // shows that toChatRoom keeps none of them.
        const DmRoom dm(40, QStringLiteral("佐藤"), QStringLiteral("/a/7.png"),
                        QStringLiteral("2024-05-02"), QStringLiteral("また後で"));
        const RecordFields::Fields room = roomFields(dm.toChatRoom());
        const RecordFields::Fields expected{
                {"id", "40"},
                {"name", "佐藤"},
                {"createdAt", ""},
                {"updatedAt", ""},
                {"icon", "none"},
                {"iconUrl", "none"},
                {"lastMessage", "none"},
                {"muted", "false"},
                {"notificationLevel", "all"},
                {"isSecret", "true"},
                {"notifyWindow", "none-none"},
                {"unreadCount", "0"},
                {"hasPhoneNumber", "false"},
                {"flavor", "chat"},
                {"isGroupRoom", "false"},
        };
        // The whole map is compared, so every default is asserted along with isSecret being true.
        QCOMPARE(room, expected);
    }
};

TAMSEL_TEST(ChatRoomTest)
#include "chat_room_test.moc"
