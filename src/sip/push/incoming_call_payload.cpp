/*
 * Turns a push message map into an IncomingCallPayload, reading each field through textOf so
 * absent and null entries count alike, and refuses a message that names neither a caller nor a
 * call.
 */
#include "sip/push/incoming_call_payload.h"

namespace {
// A present value in its text form; an absent or null one as nothing.
std::optional<QString> textOf(const QVariantMap &data, const QString &key)
{
    const QVariant value = data.value(key);
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}
} // namespace

std::optional<IncomingCallPayload>
IncomingCallPayload::parse(const std::optional<QVariantMap> &data)
{
    if (!data)
        return std::nullopt;
    IncomingCallPayload payload;
    payload.callerNumber = textOf(*data, QStringLiteral("caller_number")).value_or(QString());
    payload.callId = textOf(*data, QStringLiteral("call_id")).value_or(QString());
    if (payload.callerNumber.isEmpty() && payload.callId.isEmpty())
        return std::nullopt;
    // Only the name is trimmed; a name of spaces becomes empty.
    payload.callerName = textOf(*data, QStringLiteral("caller_name")).value_or(QString()).trimmed();
    payload.destinationExt = textOf(*data, QStringLiteral("destination_ext"));
    payload.raw = *data;
    return payload;
}
