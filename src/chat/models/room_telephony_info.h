#pragma once

#include "chat/models/room_external_forward.h"
#include "chat/models/room_holiday.h"
#include "chat/models/room_ring_member.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a room with a telephone number answers calls: incoming mode, ring targets, no-answer
// action, business hours and the AI agent's state, as the hub keeps them per room.
class RoomTelephonyInfo
{
public:
    struct Fields
    {
        bool hasPhoneNumber = false;
        // "confbridge", "queue", "queue_linear", "none", "announce" or "ai_agent".
        QString incomingMode = QStringLiteral("confbridge");
        QString noAnswerAction = QStringLiteral("voicemail"); // "voicemail", "ai_agent", "hangup"
        QList<RoomRingMember> ringMembers;                    // in ring order
        QList<RoomExternalForward> externalForwards;
        bool announceSoundAvailable = false;
        int ringTimeout = 30; // seconds before the no-answer action
        bool scheduleEnabled = false;
        QString scheduleClosingAction = QStringLiteral("voicemail"); // or "hangup"
        QStringList scheduleWeekdays; // "mon" ... "sun"; empty means every day
        QString scheduleOpeningHourStart = QStringLiteral("09:00");
        QString scheduleOpeningHourEnd = QStringLiteral("18:00");
        bool syncJapaneseHolidays = false;
        QList<RoomHoliday> holidays;
        int jpHolidayCount = 0;
        bool aiAgentAvailable = false;
        bool aiAgentConfigured = false;
        bool aiAgentProvisioned = false;
        std::optional<QString> aiAgentPresetLabel;

        bool operator==(const Fields &other) const = default;
    };

    explicit RoomTelephonyInfo(Fields fields) : _fields(std::move(fields)) { }

    // Strict: a key present with a value of another kind than its field (a flag that is not
    // true, false or null, a text key holding a number, a whole number given as a text, a list
    // or "ai_agent" of another kind, a list element that is not an object) fails the whole
    // record. Missing or null keys take their defaults; without "no_answer_action" the action
    // is "hangup" when "voicemail_enabled" is false and "voicemail" otherwise.
    static RoomTelephonyInfo fromJson(const QJsonObject &json);

    bool hasPhoneNumber() const { return _fields.hasPhoneNumber; }
    const QString &incomingMode() const { return _fields.incomingMode; }
    const QString &noAnswerAction() const { return _fields.noAnswerAction; }
    const QList<RoomRingMember> &ringMembers() const { return _fields.ringMembers; }
    const QList<RoomExternalForward> &externalForwards() const { return _fields.externalForwards; }
    bool announceSoundAvailable() const { return _fields.announceSoundAvailable; }
    int ringTimeout() const { return _fields.ringTimeout; }
    bool scheduleEnabled() const { return _fields.scheduleEnabled; }
    const QString &scheduleClosingAction() const { return _fields.scheduleClosingAction; }
    const QStringList &scheduleWeekdays() const { return _fields.scheduleWeekdays; }
    const QString &scheduleOpeningHourStart() const { return _fields.scheduleOpeningHourStart; }
    const QString &scheduleOpeningHourEnd() const { return _fields.scheduleOpeningHourEnd; }
    bool syncJapaneseHolidays() const { return _fields.syncJapaneseHolidays; }
    const QList<RoomHoliday> &holidays() const { return _fields.holidays; }
    int jpHolidayCount() const { return _fields.jpHolidayCount; }
    bool aiAgentAvailable() const { return _fields.aiAgentAvailable; }
    bool aiAgentConfigured() const { return _fields.aiAgentConfigured; }
    bool aiAgentProvisioned() const { return _fields.aiAgentProvisioned; }
    const std::optional<QString> &aiAgentPresetLabel() const { return _fields.aiAgentPresetLabel; }

    // Nobody is rung: the call goes to the announce sound or straight to the no-answer action.
    bool skipsRinging() const;

    bool operator==(const RoomTelephonyInfo &other) const = default;

private:
    Fields _fields;
};
