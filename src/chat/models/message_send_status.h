#pragma once

#include <QString>

// Whether the hub has confirmed a message: an optimistic message is shown while it is sent.
enum class MessageSendStatus { sending, sent };

// "MessageSendStatus." followed by the value's name.
inline QString messageSendStatusText(MessageSendStatus status)
{
    return status == MessageSendStatus::sending ? QStringLiteral("MessageSendStatus.sending")
                                                : QStringLiteral("MessageSendStatus.sent");
}
