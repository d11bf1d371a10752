/*
 * Checks how a room's telephony record is read from JSON: fixed defaults, strict types for flags,
 * modes, times and counts, and loose text for names and numbers. It also checks that the record's
 * parts write back in the shape a save sends. fieldsOf flattens a parsed record into named fields.
 * Ring members, forwards and holidays are each rendered as pipe-joined values and collected into
 * lists, so one string can compare a whole record. Other slots check skipsRinging for each
 * incoming mode, the byte-exact JSON of members, forwards and holidays, and copyWith on a member.
 */
#include "chat/models/room_telephony_info.h"

#include "record_fields.h"
#include "support/test_registry.h"

#include <QTest>

using RecordFields::shown;

namespace {

// Renders a member as userId|name|ring|ringOrder|ringTimeout. The name goes in raw, so a missing
// name shows as an empty slot, while an absent ringTimeout shows as none.
QString shownMember(const RoomRingMember &m)
{
    return QStringList{shown(m.userId()), m.name(), shown(m.ring()), shown(m.ringOrder()),
                       shown(m.ringTimeout())}
            .join(QLatin1Char('|'));
}

// The number is raw while the name and ring time go through shown, so an empty forward renders as
// "|none|none".
QString shownForward(const RoomExternalForward &f)
{
    return QStringList{f.number(), shown(f.name()), shown(f.ringTimeout())}.join(QLatin1Char('|'));
}

RecordFields::Fields fieldsOf(const RoomTelephonyInfo &t)
{
    QStringList members;
    for (const RoomRingMember &member : t.ringMembers())
        members.append(shownMember(member));
    QStringList forwards;
    for (const RoomExternalForward &forward : t.externalForwards())
        forwards.append(shownForward(forward));
    QStringList holidays;
    // A holiday without a name renders as date|none.
    for (const RoomHoliday &holiday : t.holidays())
        holidays.append(holiday.date() + QLatin1Char('|') + shown(holiday.name()));
    return {
            {"hasPhoneNumber", shown(t.hasPhoneNumber())},
            {"incomingMode", t.incomingMode()},
            {"noAnswerAction", t.noAnswerAction()},
            {"ringMembers", shown(members)},
            {"externalForwards", shown(forwards)},
            {"announceSoundAvailable", shown(t.announceSoundAvailable())},
            {"ringTimeout", shown(t.ringTimeout())},
            {"scheduleEnabled", shown(t.scheduleEnabled())},
            {"scheduleClosingAction", t.scheduleClosingAction()},
            {"scheduleWeekdays", shown(t.scheduleWeekdays())},
            {"hours", t.scheduleOpeningHourStart() + QLatin1Char('-') + t.scheduleOpeningHourEnd()},
            {"syncJapaneseHolidays", shown(t.syncJapaneseHolidays())},
            {"holidays", shown(holidays)},
            {"jpHolidayCount", shown(t.jpHolidayCount())},
            {"ai",
             QStringList{shown(t.aiAgentAvailable()), shown(t.aiAgentConfigured()),
                         shown(t.aiAgentProvisioned()), shown(t.aiAgentPresetLabel())}
                     .join(QLatin1Char('|'))},
            {"skipsRinging", shown(t.skipsRinging())},
    };
}

} // namespace

class RoomTelephonyInfoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheRecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // "fails": the parse throws

        // Both an empty object and an object with every key null produce these values: confbridge
        // mode, voicemail on no answer and on closing, a 30 s ring timeout and opening hours 09:00
        // to 18:00.
        const QString defaults =
                "hasPhoneNumber=false;incomingMode=confbridge;noAnswerAction=voicemail;"
                "ringMembers=[];externalForwards=[];announceSoundAvailable=false;ringTimeout=30;"
                "scheduleEnabled=false;scheduleClosingAction=voicemail;scheduleWeekdays=[];"
                "hours=09:00-18:00;syncJapaneseHolidays=false;holidays=[];jpHolidayCount=0;"
                "ai=false|false|false|none;skipsRinging=false";
        QTest::newRow("empty object: every default") << QByteArray("{}") << defaults;
        // A null is treated like a missing key, including voicemail_enabled, which leaves
        // noAnswerAction at voicemail.
        QTest::newRow("every key null: every default") << QByteArray(
                R"({"has_phone_number":null,"incoming_mode":null,"no_answer_action":null,)"
                R"("ring_members":null,"external_forwards":null,"ring_timeout":null,)"
                R"("schedule_weekdays":null,"holidays":null,"ai_agent":null,)"
                R"("jp_holiday_count":null,"voicemail_enabled":null})")
                                                       << defaults;
        // The ai_agent preset key is read but not rendered; only preset_label appears, as the
        // fourth part of ai. The second holiday has no name, hence its none.
        QTest::newRow("a whole record") << QByteArray(
                R"({"has_phone_number":true,"incoming_mode":"queue_linear",)"
                R"("no_answer_action":"ai_agent","ring_members":[{"user_id":3,)"
                R"("name":"山田","ring":false,"ring_order":1,"ring_timeout":15}],)"
                R"("external_forwards":[{"number":"0312345678","name":"本社",)"
                R"("ring_timeout":20}],"announce_sound_available":true,)"
                R"("ring_timeout":45,"schedule_enabled":true,)"
                R"("schedule_closing_action":"hangup","schedule_weekdays":["mon","fri"],)"
                R"("schedule_opening_hour_start":"08:30","schedule_opening_hour_end":)"
                R"("17:00","sync_japanese_holidays":true,"holidays":[{"date":)"
                R"("2024-08-13","name":"夏季休業"},{"date":"2024-12-30"}],)"
                R"("jp_holiday_count":16,"ai_agent":{"available":true,)"
                R"("configured":true,"provisioned":false,"preset":"reception",)"
                R"("preset_label":"受付"}})")
                                        << "hasPhoneNumber=true;incomingMode=queue_linear;"
                                           "noAnswerAction=ai_agent;"
                                           "ringMembers=[3|山田|false|1|15];externalForwards=["
                                           "0312345678|本社|20];"
                                           "announceSoundAvailable=true;ringTimeout=45;"
                                           "scheduleEnabled=true;"
                                           "scheduleClosingAction=hangup;scheduleWeekdays=[mon,fri]"
                                           ";hours=08:30-17:00;"
                                           "syncJapaneseHolidays=true;holidays=[2024-08-13|"
                                           "夏季休業,2024-12-30|none];"
                                           "jpHolidayCount=16;ai=true|true|false|受付";
        // With no no_answer_action, voicemail_enabled picks the action: false gives hangup and
        // true gives voicemail. The next rows show that an explicit action overrides it.
        QTest::newRow("voicemail off without an action")
                << QByteArray(R"({"voicemail_enabled":false})") << "noAnswerAction=hangup";
        QTest::newRow("voicemail on without an action")
                << QByteArray(R"({"voicemail_enabled":true})") << "noAnswerAction=voicemail";
        QTest::newRow("an action wins over voicemail")
                << QByteArray(R"({"voicemail_enabled":true,"no_answer_action":"ai_agent"})")
                << "noAnswerAction=ai_agent";
        // A member with only an id and a name gets ring true, order 0 and no ring time of its own.
        QTest::newRow("member defaults")
                << QByteArray(R"({"ring_members":[{"user_id":5,"name":"A"}]})")
                << "ringMembers=[5|A|true|0|none]";
        // Numbers are truncated toward zero, not rounded: 12.8 gives 12, -2.5 gives -2 and a
        // user_id of 5.9 gives 5. This member has no name, so its second slot is empty.
        QTest::newRow("fractions cut toward zero")
                << QByteArray(R"({"ring_timeout":12.8,"jp_holiday_count":-2.5,)"
                              R"("ring_members":[{"user_id":5.9,"ring_timeout":12.8}]})")
                << "ringTimeout=12;jpHolidayCount=-2;ringMembers=[5||true|0|12]";
        // Names, forward numbers and weekdays accept any scalar in its text form, so 123 and
        // 312345678 read as digits and a weekday of 1 reads as "1".
        QTest::newRow("any value as a name or number")
                << QByteArray(R"({"ring_members":[{"name":123}],"external_forwards":)"
                              R"([{"number":312345678,"name":7}],"schedule_weekdays":["mon",1]})")
                << "ringMembers=[0|123|true|0|none];externalForwards=[312345678|7|none];"
                   "scheduleWeekdays=[mon,1]";
        QTest::newRow("forward defaults")
                << QByteArray(R"({"external_forwards":[{}]})") << "externalForwards=[|none|none]";

        // From here each row holds one mistyped value, and the whole read throws. Unlike names,
        // flags need JSON booleans, ring times and counts need numbers, and modes and hours need
        // texts. Members and holidays need arrays, each member must be an object, weekdays need an
        // array and the AI block needs an object.
        QTest::newRow("flag as text") << QByteArray(R"({"has_phone_number":"true"})") << "fails";
        QTest::newRow("flag as number") << QByteArray(R"({"schedule_enabled":1})") << "fails";
        // voicemail_enabled is type-checked even when no_answer_action is present and would win
        // over it.
        QTest::newRow("voicemail flag as text")
                << QByteArray(R"({"no_answer_action":"hangup","voicemail_enabled":"no"})")
                << "fails";
        QTest::newRow("mode as number") << QByteArray(R"({"incoming_mode":1})") << "fails";
        QTest::newRow("hours as number")
                << QByteArray(R"({"schedule_opening_hour_start":9})") << "fails";
        QTest::newRow("ring timeout as text") << QByteArray(R"({"ring_timeout":"30"})") << "fails";
        QTest::newRow("holiday count as text")
                << QByteArray(R"({"jp_holiday_count":"2"})") << "fails";
        QTest::newRow("members as an object") << QByteArray(R"({"ring_members":{}})") << "fails";
        QTest::newRow("member that is no object")
                << QByteArray(R"({"ring_members":[5]})") << "fails";
        QTest::newRow("weekdays as text")
                << QByteArray(R"({"schedule_weekdays":"mon"})") << "fails";
        QTest::newRow("holidays as an object")
                << QByteArray(R"({"holidays":{"date":"x"}})") << "fails";
        QTest::newRow("holiday date as number")
                << QByteArray(R"({"holidays":[{"date":20240813}]})") << "fails";
        QTest::newRow("member ring as text")
                << QByteArray(R"({"ring_members":[{"ring":"yes"}]})") << "fails";
        QTest::newRow("member order as text")
                << QByteArray(R"({"ring_members":[{"ring_order":"1"}]})") << "fails";
        QTest::newRow("forward ring time as text")
                << QByteArray(R"({"external_forwards":[{"ring_timeout":"20"}]})") << "fails";
        QTest::newRow("AI agent as text") << QByteArray(R"({"ai_agent":"on"})") << "fails";
        QTest::newRow("AI flag as number")
                << QByteArray(R"({"ai_agent":{"available":1}})") << "fails";
        QTest::newRow("AI preset label as number")
                << QByteArray(R"({"ai_agent":{"preset_label":5}})") << "fails";
        QTest::newRow("AI preset as number")
                << QByteArray(R"({"ai_agent":{"preset":5}})") << "fails";
    }

    void readsTheRecord()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString mismatch = RecordFields::check<RoomTelephonyInfo>(json, expected, fieldsOf);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    void skipsRingingOnlyWithoutRinging_data()
    {
        // Of the six modes listed, only none and announce skip ringing.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("skips");
        QTest::newRow("none") << "none" << true;
        QTest::newRow("announce") << "announce" << true;
        QTest::newRow("confbridge") << "confbridge" << false;
        QTest::newRow("queue") << "queue" << false;
        QTest::newRow("queue_linear") << "queue_linear" << false;
        QTest::newRow("ai_agent") << "ai_agent" << false;
    }

    void skipsRingingOnlyWithoutRinging()
    {
        QFETCH(QString, mode);
        QFETCH(bool, skips);
        // The record is built from its Fields struct with only incomingMode set, so nothing but
        // the mode can decide the result.
        RoomTelephonyInfo::Fields fields;
        fields.incomingMode = mode;
        QCOMPARE(RoomTelephonyInfo(fields).skipsRinging(), skips);
    }

    // The forms a save sends: every key in a fixed order, null for what is missing.
    void partsToJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected");
        // A member's JSON carries no name, and a ring time that was never read is written as null
        // rather than left out.
        QTest::newRow("member read without ring time")
                << RoomRingMember::fromJson(QJsonObject{{"user_id", 5}, {"name", "A"}})
                           .toJson()
                           .toJson()
                << QByteArray(R"({"user_id":5,"ring":true,"ring_order":0,"ring_timeout":null})");
        QTest::newRow("member with ring time")
                << RoomRingMember(3, QStringLiteral("山田"), false, 2, 15).toJson().toJson()
                << QByteArray(R"({"user_id":3,"ring":false,"ring_order":2,"ring_timeout":15})");
        // A forward number read from a JSON number is written back as a string, and its missing
        // name and ring time are written as null.
        QTest::newRow("forward read from a number")
                << RoomExternalForward::fromJson(QJsonObject{{"number", 312345678}})
                           .toJson()
                           .toJson()
                << QByteArray(R"({"number":"312345678","name":null,"ring_timeout":null})");
        QTest::newRow("forward with note")
                << RoomExternalForward(QStringLiteral("0312345678"), QStringLiteral("本社"), 20)
                           .toJson()
                           .toJson()
                << QByteArray(R"({"number":"0312345678","name":"本社","ring_timeout":20})");
        QTest::newRow("holiday with name")
                << RoomHoliday(QStringLiteral("2024-08-13"), QStringLiteral("夏季休業"))
                           .toJson()
                           .toJson()
                << QByteArray(R"({"date":"2024-08-13","name":"夏季休業"})");
        // Unlike a forward, a holiday without a name leaves the name key out entirely.
        QTest::newRow("holiday without name")
                << RoomHoliday(QStringLiteral("2024-12-30"), std::nullopt).toJson().toJson()
                << QByteArray(R"({"date":"2024-12-30"})");
    }

    void partsToJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        // The comparison is byte for byte, so key order, spacing and the raw UTF-8 of the Japanese
        // texts all matter.
        QCOMPARE(json, expected);
    }

    // An editor changes a member through a copy; the member's identity and name never change.
    void memberCopyReplacesOnlyWhatIsGiven()
    {
        // The constructor takes userId, name, ring, ringOrder and ringTimeout in that order.
        // copyWith takes optional ring, ringOrder and ringTimeout; any one not given, or given as
        // nullopt, keeps the member's value.
        const RoomRingMember member(3, QStringLiteral("山田"), true, 0, 20);
        QCOMPARE(member.copyWith(false), RoomRingMember(3, QStringLiteral("山田"), false, 0, 20));
        QCOMPARE(member.copyWith(std::nullopt, 2, 30),
                 RoomRingMember(3, QStringLiteral("山田"), true, 2, 30));
        // With no arguments, the copy equals the original.
        QCOMPARE(member.copyWith(), member);
    }
};

TAMSEL_TEST(RoomTelephonyInfoTest)
#include "room_telephony_info_test.moc"
