#pragma once

#include <QString>

// Whether the hub has confirmed a message: an optimistic message is shown while it is sent, and
// stays as unconfirmed when its send ended without an answer (the hub may have stored it; its
// copy takes the row's place when it arrives). It is failed once the hub's newest messages show
// that the hub does not have it: its text is offered back to be sent again.
enum class MessageSendStatus { sending, sent, unconfirmed, failed };

// "MessageSendStatus." followed by the value's name.
inline QString messageSendStatusText(MessageSendStatus status)
{
    switch (status) {
    case MessageSendStatus::sending:
        return QStringLiteral("MessageSendStatus.sending");
    case MessageSendStatus::unconfirmed:
        return QStringLiteral("MessageSendStatus.unconfirmed");
    case MessageSendStatus::failed:
        return QStringLiteral("MessageSendStatus.failed");
    case MessageSendStatus::sent:
        break;
    }
    return QStringLiteral("MessageSendStatus.sent");
}
