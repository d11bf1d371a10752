/*
 * Parses the room's phone and fax number state strictly, reading some keys only so that a value of
 * the wrong kind fails the record. It answers whether each request is under review by comparing
 * its status with "pending".
 */
#include "chat/models/room_phone_number_info.h"

#include "chat/models/chat_json.h"

namespace {

const QString pending = QStringLiteral("pending");

// The "status" of a request object; its "reject_reason" must be a text too, though nothing
// shows it.
std::optional<QString> requestStatusOf(const QJsonObject &json, const QString &key)
{
    const std::optional<QJsonObject> request = JsonFields::object(json, key);
    // A missing request object leaves the status unset, so isPending is false.
    if (!request)
        return std::nullopt;
    // The result is discarded; the call is kept for its check of the value's kind.
    JsonFields::text(*request, QStringLiteral("reject_reason"));
    return JsonFields::text(*request, QStringLiteral("status"));
}

bool flagOf(const QJsonObject &json, const QString &key)
{
    return ChatJson::strictFlag(json, key).value_or(false);
}

} // namespace

RoomPhoneNumberInfo RoomPhoneNumberInfo::fromJson(const QJsonObject &json)
{
    Fields fields;
    fields.phoneNumber = JsonFields::text(json, QStringLiteral("phone_number"));
    fields.requestStatus = requestStatusOf(json, QStringLiteral("request"));
    fields.faxNumber = JsonFields::text(json, QStringLiteral("fax_number"));
    fields.faxRequestStatus = requestStatusOf(json, QStringLiteral("fax_request"));
    fields.canRequestFax = flagOf(json, QStringLiteral("can_request_fax"));
    fields.isOrgAdmin = flagOf(json, QStringLiteral("is_org_admin"));
    fields.phoneNumberYearlyEnabled = flagOf(json, QStringLiteral("phone_number_yearly_enabled"));
    // Read for its kind only: the screens decide by the fields above.
    flagOf(json, QStringLiteral("can_request"));
    return RoomPhoneNumberInfo(std::move(fields));
}

bool RoomPhoneNumberInfo::isPending() const
{
    // An unset status compares unequal to "pending", so having no request counts as not pending.
    return _fields.requestStatus == pending;
}

bool RoomPhoneNumberInfo::isFaxPending() const
{
    return _fields.faxRequestStatus == pending;
}
