#include "sip/failed_call_message.h"

#include "sip/sip_failure_text.h"

std::optional<QString> failedCallMessage(CallDirection direction, const QString &reason)
{
    if (reason.isEmpty())
        return std::nullopt;
    // An answered call cut off, in either direction: neither missed nor failed to be placed.
    if (isLostMedia(reason))
        return humanizeSipReason(reason);
    if (direction == CallDirection::incoming)
        return QStringLiteral("不在着信");
    return QStringLiteral("発信に失敗しました: ") + humanizeSipReason(reason);
}
