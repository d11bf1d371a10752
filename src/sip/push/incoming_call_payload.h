#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The record of a push call message. Only the dormant push path builds it; nothing on the
// desktop reads its values.
struct IncomingCallPayload
{
    QString callerNumber;                  // "caller_number"
    QString callId;                        // "call_id"
    QString callerName;                    // "caller_name", trimmed
    std::optional<QString> destinationExt; // "destination_ext"
    QVariantMap raw;                       // a copy of the whole message

    // None without a map, or when "caller_number" and "call_id" are both empty or absent.
    static std::optional<IncomingCallPayload> parse(const std::optional<QVariantMap> &data);
};
