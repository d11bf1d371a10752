/*
 * Builds the per-room call handling record from the hub's JSON in one pass, each key read with a
 * fixed fallback and nested lists parsed by their own record types. Several keys are read only for
 * their kind, so a malformed value fails the parse even though nothing is stored. skipsRinging
 * then classifies the parsed incoming mode.
 */
#include "chat/models/room_telephony_info.h"

#include "chat/models/chat_json.h"

namespace {

// "voicemail_enabled" only stands in for a missing action, but is checked either way.
QString noAnswerActionFrom(const QJsonObject &json)
{
    // voicemail_enabled is read before the action so its kind is checked even when
    // no_answer_action is present; e.g. a missing action with voicemail_enabled false gives
    // "hangup".
    const bool voicemail =
            ChatJson::strictFlag(json, QStringLiteral("voicemail_enabled")).value_or(true);
    return JsonFields::text(json, QStringLiteral("no_answer_action"))
            .value_or(voicemail ? QStringLiteral("voicemail") : QStringLiteral("hangup"));
}

QStringList weekdaysFrom(const QJsonObject &json)
{
    QStringList weekdays;
    const QJsonArray list =
            ChatJson::list(json, QStringLiteral("schedule_weekdays")).value_or(QJsonArray());
    // Weekday entries go through a loose text read; any element it yields no text for is skipped
    // rather than failing the list.
    for (const QJsonValue &day : list) {
        if (const std::optional<QString> text = JsonFields::looseText(day))
            weekdays.append(*text);
    }
    return weekdays;
}

void readAiAgent(const QJsonObject &json, RoomTelephonyInfo::Fields &fields)
{
    const std::optional<QJsonObject> agent = JsonFields::object(json, QStringLiteral("ai_agent"));
    // Without an ai_agent object the four AI fields keep their defaults: false and unset.
    if (!agent)
        return;
    fields.aiAgentAvailable =
            ChatJson::strictFlag(*agent, QStringLiteral("available")).value_or(false);
    fields.aiAgentConfigured =
            ChatJson::strictFlag(*agent, QStringLiteral("configured")).value_or(false);
    fields.aiAgentProvisioned =
            ChatJson::strictFlag(*agent, QStringLiteral("provisioned")).value_or(false);
    fields.aiAgentPresetLabel = JsonFields::text(*agent, QStringLiteral("preset_label"));
    // "preset" is not kept, but a value of another kind still marks a broken record.
    JsonFields::text(*agent, QStringLiteral("preset"));
}

} // namespace

RoomTelephonyInfo RoomTelephonyInfo::fromJson(const QJsonObject &json)
{
    const auto flagOr = [&json](const char *key, bool fallback) {
        return ChatJson::strictFlag(json, QLatin1String(key)).value_or(fallback);
    };
    const auto textOr = [&json](const char *key, const char *fallback) {
        return JsonFields::text(json, QLatin1String(key)).value_or(QLatin1String(fallback));
    };
    Fields fields;
    fields.hasPhoneNumber = flagOr("has_phone_number", false);
    // The fallbacks match the Fields defaults, so a missing key and a default-built record agree,
    // e.g. an absent incoming_mode gives "confbridge".
    fields.incomingMode = textOr("incoming_mode", "confbridge");
    fields.noAnswerAction = noAnswerActionFrom(json);
    fields.ringMembers = ChatJson::records<RoomRingMember>(json, QStringLiteral("ring_members"));
    fields.externalForwards =
            ChatJson::records<RoomExternalForward>(json, QStringLiteral("external_forwards"));
    fields.announceSoundAvailable = flagOr("announce_sound_available", false);
    // A missing or null ring_timeout falls back to 30 seconds.
    fields.ringTimeout = JsonFields::int32(json, QStringLiteral("ring_timeout")).value_or(30);
    fields.scheduleEnabled = flagOr("schedule_enabled", false);
    fields.scheduleClosingAction = textOr("schedule_closing_action", "voicemail");
    fields.scheduleWeekdays = weekdaysFrom(json);
    fields.scheduleOpeningHourStart = textOr("schedule_opening_hour_start", "09:00");
    fields.scheduleOpeningHourEnd = textOr("schedule_opening_hour_end", "18:00");
    fields.syncJapaneseHolidays = flagOr("sync_japanese_holidays", false);
    fields.holidays = ChatJson::records<RoomHoliday>(json, QStringLiteral("holidays"));
    fields.jpHolidayCount = JsonFields::int32(json, QStringLiteral("jp_holiday_count")).value_or(0);
    readAiAgent(json, fields);
    return RoomTelephonyInfo(std::move(fields));
}

bool RoomTelephonyInfo::skipsRinging() const
{
    // Only "none" and "announce" skip ringing; every other mode, unknown texts included, counts as
    // ringing.
    return _fields.incomingMode == QLatin1String("none")
            || _fields.incomingMode == QLatin1String("announce");
}
