#pragma once

#include "chat/models/message.h"

#include <QJsonObject>

#include <optional>

// The message a room channel's "message.sent" or "message.updated" frame carries. The server
// writes the payload as a JSON text or as an object, and may wrap the message in "data" up to
// twice; each layer is unwrapped in turn. None when the payload holds no message object or the
// message cannot be read (a field of the wrong type, a text that is not JSON).
std::optional<Message> parseIncomingMessage(const QJsonObject &frame);
