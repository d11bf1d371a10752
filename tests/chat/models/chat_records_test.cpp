/*
 * Checks how four small records read their JSON: User, CallTarget, ConferenceParticipant and
 * StorageQuota. Each *Fields function turns a parsed record into named text fields.
 * readsTheRecords hands the row's JSON, its expected "key=value;..." string or "fails", and the
 * matching function to RecordFields::check, and reports any mismatch text it returns.
 * participantsOfAResponse checks how a response's participant list is read.
 */
#include "chat/models/call_target.h"
#include "chat/models/conference_participant.h"
#include "chat/models/storage_quota.h"
#include "chat/models/user.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QTest>

using RecordFields::shown;

namespace {

// Numeric and optional fields go through shown to become text; an absent avatar shows as "none".
RecordFields::Fields userFields(const User &u)
{
    return {{"id", shown(u.id())},
            {"name", u.name()},
            {"role", u.role()},
            {"avatarUrl", shown(u.avatarUrl())}};
}

RecordFields::Fields targetFields(const CallTarget &t)
{
    return {{"conferenceNumber", t.conferenceNumber()}, {"sipUri", shown(t.sipUri())}};
}

RecordFields::Fields participantFields(const ConferenceParticipant &p)
{
    return {{"name", p.name()}, {"avatarUrl", shown(p.avatarUrl())}};
}

RecordFields::Fields quotaFields(const StorageQuota &q)
{
    return {{"over", shown(q.over())}};
}

} // namespace

// The small records of rooms and calls: members, call targets, conference participants and the
// storage quota.
class ChatRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        // Role defaults to member when missing, and a null avatar reads as absent. A textual id, a
        // missing name and a wrongly typed name, role or avatar all make the parse fail.
        QTest::newRow("member")
                << "User"
                << QByteArray(R"({"id":7,"name":"佐藤","role":"admin","avatar_url":"/a/7.png"})")
                << "id=7;name=佐藤;role=admin;avatarUrl=/a/7.png";
        QTest::newRow("member without role")
                << "User" << QByteArray(R"({"id":7,"name":"佐藤","avatar_url":null})")
                << "role=member;avatarUrl=none";
        QTest::newRow("member id as text")
                << "User" << QByteArray(R"({"id":"7","name":"佐藤"})") << "fails";
        QTest::newRow("member without name") << "User" << QByteArray(R"({"id":7})") << "fails";
        QTest::newRow("member name as number")
                << "User" << QByteArray(R"({"id":7,"name":7})") << "fails";
        QTest::newRow("member role as number")
                << "User" << QByteArray(R"({"id":7,"name":"佐藤","role":1})") << "fails";
        QTest::newRow("member avatar as number")
                << "User" << QByteArray(R"({"id":7,"name":"佐藤","avatar_url":1})") << "fails";

        QTest::newRow("call target")
                << "CallTarget"
                << QByteArray(
                           R"({"room_id":12,"conference_number":"9012","sip_uri":"sip:9012@pbx.example.jp"})")
                << "conferenceNumber=9012;sipUri=sip:9012@pbx.example.jp";
        // A numeric conference number reads as the text "9012", and an empty SIP URI counts as
        // absent. room_id is not shown, yet it must be present and numeric or the parse fails.
        QTest::newRow("call target with an empty SIP URI")
                << "CallTarget"
                << QByteArray(R"({"room_id":12,"conference_number":9012,"sip_uri":""})")
                << "conferenceNumber=9012;sipUri=none";
        QTest::newRow("call target without a number")
                << "CallTarget" << QByteArray(R"({"room_id":12})")
                << "conferenceNumber=;sipUri=none";
        QTest::newRow("call target without room id")
                << "CallTarget" << QByteArray(R"({"conference_number":"9012"})") << "fails";
        QTest::newRow("call target room id as text")
                << "CallTarget" << QByteArray(R"({"room_id":"12"})") << "fails";

        QTest::newRow("participant") << "ConferenceParticipant"
                                     << QByteArray(R"({"name":"山田","avatar_url":"/a/3.png"})")
                                     << "name=山田;avatarUrl=/a/3.png";
        // An empty object still parses, with an empty name and no avatar.
        QTest::newRow("participant defaults")
                << "ConferenceParticipant" << QByteArray("{}") << "name=;avatarUrl=none";

        QTest::newRow("storage full")
                << "StorageQuota" << QByteArray(R"({"over":true})") << "over=true";
        // Only a JSON boolean sets over; the string "true" reads as false.
        QTest::newRow("storage over as text")
                << "StorageQuota" << QByteArray(R"({"over":"true"})") << "over=false";
    }

    void readsTheRecords()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString mismatch;
        // The record name selects the type, and any name not matched above is read as
        // StorageQuota.
        if (record == QLatin1String("User"))
            mismatch = RecordFields::check<User>(json, expected, userFields);
        else if (record == QLatin1String("CallTarget"))
            mismatch = RecordFields::check<CallTarget>(json, expected, targetFields);
        else if (record == QLatin1String("ConferenceParticipant"))
            mismatch =
                    RecordFields::check<ConferenceParticipant>(json, expected, participantFields);
        else
            mismatch = RecordFields::check<StorageQuota>(json, expected, quotaFields);
        // An empty mismatch means the row passed; otherwise its text becomes the failure message.
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void participantsOfAResponse_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QStringList>("names");
        // Object entries are kept in order and anything else in the array is skipped. A
        // participants value that is not an array, or is missing, gives an empty list.
        QTest::newRow("objects in order, others skipped")
                << QJsonObject{{"participants",
                                QJsonArray{QJsonObject{{"name", "山田"}}, 3, "x",
                                           QJsonObject{{"name", "佐藤"}}}}}
                << QStringList{"山田", "佐藤"};
        QTest::newRow("participants as an object")
                << QJsonObject{{"participants", QJsonObject{{"name", "山田"}}}} << QStringList();
        QTest::newRow("no participants") << QJsonObject() << QStringList();
    }

    void participantsOfAResponse()
    {
        QFETCH(QJsonObject, body);
        QFETCH(QStringList, names);
        QStringList read;
        for (const ConferenceParticipant &participant :
             ConferenceParticipant::listFromResponse(body))
            read.append(participant.name());
        QCOMPARE(read, names);
    }
};

TAMSEL_TEST(ChatRecordsTest)
#include "chat_records_test.moc"
