#include "chat/realtime/incoming_message.h"

#include "chat/realtime/pusher_frames.h"

namespace {

QJsonValue decodedIfText(const QJsonValue &value)
{
    return value.isString() ? PusherFrames::decodeJsonText(value.toString()) : value;
}

QJsonValue innerData(const QJsonValue &value)
{
    return value.toObject().value(QStringLiteral("data"));
}

} // namespace

std::optional<Message> parseIncomingMessage(const QJsonObject &frame)
{
    try {
        QJsonValue payload = decodedIfText(frame.value(QStringLiteral("data")));
        // The event's own envelope: any "data" that is there, whatever it holds.
        if (payload.isObject() && !innerData(payload).isNull() && !innerData(payload).isUndefined())
            payload = innerData(payload);
        payload = decodedIfText(payload);
        // The message wrapped once more, as the hub's resources are.
        if (payload.isObject() && innerData(payload).isObject())
            payload = innerData(payload);
        if (!payload.isObject())
            return std::nullopt;
        return Message::fromJson(payload.toObject());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
