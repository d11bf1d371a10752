/*
 * Builds a room's fax sender from the hub's JSON: the number's text form and its send permission.
 */
#include "chat/fax/fax_sender_number.h"

#include "utils/json_fields.h"

FaxSenderNumber FaxSenderNumber::fromJson(const QJsonObject &json)
{
    return FaxSenderNumber(JsonFields::looseText(json.value(QStringLiteral("phone_number"))),
                           JsonFields::flag(json, QStringLiteral("can_send")));
}
