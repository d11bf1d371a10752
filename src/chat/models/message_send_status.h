#pragma once

#include <QString>

// Whether the hub has confirmed a message: an optimistic message is shown while it is sent, and
// stays as unconfirmed when its send ended without an answer (the hub may have stored it; its
// copy takes the row's place when it arrives).
enum class MessageSendStatus { sending, sent, unconfirmed };

// "MessageSendStatus." followed by the value's name.
inline QString messageSendStatusText(MessageSendStatus status)
{
    switch (status) {
    case MessageSendStatus::sending:
        return QStringLiteral("MessageSendStatus.sending");
    case MessageSendStatus::unconfirmed:
        return QStringLiteral("MessageSendStatus.unconfirmed");
    case MessageSendStatus::sent:
        break;
    }
    return QStringLiteral("MessageSendStatus.sent");
}
