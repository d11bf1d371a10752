// The chat records over any hub body: every record's fromJson takes any JSON object (or each
// object of a list). A record either reads or fails with std::runtime_error; reading is the
// same every time; a record with a written form reads back from it to the same written form,
// and one whose written form holds every field reads back to the same record.

#include "support/fuzz_input.h"

#include "chat/models/attachment.h"
#include "chat/models/call_target.h"
#include "chat/models/chat_room.h"
#include "chat/models/chat_webhook.h"
#include "chat/models/conference_participant.h"
#include "chat/models/dm_room.h"
#include "chat/models/message.h"
#include "chat/models/message_reaction.h"
#include "chat/models/organization_member.h"
#include "chat/models/reply_to.h"
#include "chat/models/room_device.h"
#include "chat/models/room_external_forward.h"
#include "chat/models/room_file.h"
#include "chat/models/room_holiday.h"
#include "chat/models/room_phone_number_info.h"
#include "chat/models/room_ring_member.h"
#include "chat/models/room_telephony_info.h"
#include "chat/models/storage_quota.h"
#include "chat/models/user.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using FuzzInput::require;

// The record the object gives, or none when it is refused (with a reason).
template<typename Record>
std::optional<Record> readRecord(const QJsonObject &json)
{
    try {
        return Record::fromJson(json);
    } catch (const std::runtime_error &error) {
        require(std::string_view(error.what()).size() > 0, "a refusal says why");
        return std::nullopt;
    }
}

template<typename Record>
std::optional<Record> readSameTwice(const char *name, const QJsonObject &json)
{
    const std::optional<Record> record = readRecord<Record>(json);
    require(readRecord<Record>(json) == record, "reading is the same every time",
            QString::fromLatin1(name));
    return record;
}

// Fields that the written form leaves out (a room's settings, a ring member's name) come back
// as their defaults, so only the written form is compared.
template<typename Record>
void checkWrittenForm(const char *name, const QJsonObject &json, bool holdsEveryField)
{
    const std::optional<Record> record = readSameTwice<Record>(name, json);
    if (!record)
        return;
    const QByteArray written = record->toJson().toJson();
    const std::optional<QJsonObject> parsed = FuzzInput::object(written);
    require(parsed.has_value(), "the written form is a JSON object", QString::fromLatin1(name));
    const std::optional<Record> again = readRecord<Record>(*parsed);
    require(again.has_value(), "the written form reads",
            QString::fromLatin1(name) + QLatin1Char(' ') + QString::fromUtf8(written));
    require(again->toJson().toJson() == written, "the written form reads back to itself",
            QString::fromUtf8(written) + QLatin1Char('\n')
                    + QString::fromUtf8(again->toJson().toJson()));
    if (holdsEveryField)
        require(*again == *record, "a record read back from its written form is the same",
                QString::fromLatin1(name) + QLatin1Char(' ') + QString::fromUtf8(written));
}

void checkObject(const QJsonObject &json)
{
    checkWrittenForm<Attachment>("Attachment", json, true);
    checkWrittenForm<RoomHoliday>("RoomHoliday", json, true);
    checkWrittenForm<RoomExternalForward>("RoomExternalForward", json, true);
    checkWrittenForm<RoomRingMember>("RoomRingMember", json, false);
    checkWrittenForm<ChatRoom>("ChatRoom", json, false);
    readSameTwice<CallTarget>("CallTarget", json);
    readSameTwice<ChatWebhook>("ChatWebhook", json);
    readSameTwice<ConferenceParticipant>("ConferenceParticipant", json);
    readSameTwice<DmRoom>("DmRoom", json);
    readSameTwice<Message>("Message", json);
    readSameTwice<MessageReaction>("MessageReaction", json);
    readSameTwice<OrganizationMember>("OrganizationMember", json);
    readSameTwice<ReplyTo>("ReplyTo", json);
    readSameTwice<RoomDevice>("RoomDevice", json);
    readSameTwice<RoomFile>("RoomFile", json);
    readSameTwice<RoomPhoneNumberInfo>("RoomPhoneNumberInfo", json);
    readSameTwice<RoomTelephonyInfo>("RoomTelephonyInfo", json);
    readSameTwice<StorageQuota>("StorageQuota", json);
    readSameTwice<User>("User", json);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzInput::bytes(data, size));
    if (document.isObject())
        checkObject(document.object());
    for (const QJsonValue &element : document.array()) {
        if (element.isObject())
            checkObject(element.toObject());
    }
    return 0;
}
