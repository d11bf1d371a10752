/*
 * Turns the realtime protocol's frames into JSON objects and back, and reads the fields the
 * service needs from them. Parse failures surface as std::runtime_error carrying only the parser's
 * reason and offset. The readers that must not fail catch that error and return nothing or a
 * fallback, while socketIdOf lets it through. The builders produce the ping, pong and subscribe
 * objects that encode turns into text.
 */
#include "chat/realtime/pusher_frames.h"

#include "utils/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace {
[[noreturn]] void throwNotJson(const char *what, const QJsonParseError &error)
{
    // The message carries the parser's reason and offset, so a log shows where parsing stopped.
    throw std::runtime_error(std::string(what) + ": " + error.errorString().toStdString()
                             + " at offset " + std::to_string(error.offset));
}
} // namespace

namespace PusherFrames {

QJsonObject decode(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throwNotJson("realtime frame is not JSON", error);
    // A top-level list parses without error but is refused, since every frame is an object.
    if (!document.isObject())
        throw std::runtime_error("realtime frame is not a JSON object");
    return document.object();
}

QString encode(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

QJsonValue decodeJsonText(const QString &text)
{
    // The parser takes only objects and lists at the top; a list around the text takes any
    // single value, and a text of several values gives a list of more than one.
    QJsonParseError error{};
    // For example, the text "abc" with its quotes becomes ["abc"], which has one element. The text
    // 1,2 becomes [1,2] with two elements, and empty text gives [] with none; both of these throw
    // below.
    const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError)
        throwNotJson("not JSON", error);
    if (document.array().size() != 1)
        throw std::runtime_error("not JSON: not exactly one value");
    return document.array().first();
}

QString eventOf(const QJsonObject &frame)
{
    // toString() gives an empty string for a missing or non-text event, so callers can compare
    // without checking first.
    return frame.value(QStringLiteral("event")).toString();
}

std::optional<QString> channelOf(const QJsonObject &frame)
{
    const QJsonValue channel = frame.value(QStringLiteral("channel"));
    if (!channel.isString())
        return std::nullopt;
    return channel.toString();
}

std::optional<QString> refusedChannelOf(const QJsonObject &frame)
{
    // A top-level channel wins even when it is empty; only the fallback through data rejects empty
    // names.
    if (const std::optional<QString> channel = channelOf(frame))
        return channel;
    QJsonValue data = frame.value(QStringLiteral("data"));
    if (data.isString()) {
        try {
            data = decodeJsonText(data.toString());
        } catch (...) {
            // Undecodable data means no channel rather than an exception, because refusals are
            // read while a received frame is being handled.
            return std::nullopt;
        }
    }
    const QJsonValue channel = data.toObject().value(QStringLiteral("channel"));
    if (!channel.isString() || channel.toString().isEmpty())
        return std::nullopt;
    return channel.toString();
}

std::optional<QString> socketIdOf(const QJsonValue &handshakeData)
{
    // Unlike the other readers, a text that is not JSON lets the exception reach the caller.
    const QJsonValue data =
            handshakeData.isString() ? decodeJsonText(handshakeData.toString()) : handshakeData;
    if (!data.isObject())
        return std::nullopt;
    return JsonFields::looseText(data.toObject().value(QStringLiteral("socket_id")));
}

std::optional<int> activityTimeoutOf(const QJsonValue &handshakeData)
{
    QJsonValue data = handshakeData;
    if (data.isString()) {
        try {
            data = decodeJsonText(data.toString());
        } catch (...) {
            return std::nullopt;
        }
    }
    const QJsonValue seconds = data.toObject().value(QStringLiteral("activity_timeout"));
    // For example, 120 gives 120 and 2.7 gives 2. A value of 0.5, 0, a negative number, a string
    // or a missing field gives nothing.
    if (!seconds.isDouble() || seconds.toDouble() < 1)
        return std::nullopt;
    return int(seconds.toDouble());
}

ServerError serverErrorOf(const QJsonValue &errorData)
{
    QJsonValue data = errorData;
    if (data.isString()) {
        try {
            data = decodeJsonText(data.toString());
        } catch (...) {
            // Undecodable text is kept whole as the message, with no code.
            return ServerError{std::nullopt, errorData.toString()};
        }
    }
    const QJsonObject fields = data.toObject();
    ServerError error;
    const QJsonValue code = fields.value(QStringLiteral("code"));
    // The int conversion drops a fractional part; a missing or non-number code stays none.
    if (code.isDouble())
        error.code = int(code.toDouble());
    // A missing or non-text message becomes an empty string.
    error.message = fields.value(QStringLiteral("message")).toString();
    return error;
}

bool isConnectionRefusal(int code)
{
    // The range includes 4009, so the service sorts out subscription refusals before it uses this
    // check.
    return code >= 4000 && code <= 4099;
}

QJsonObject pingFrame()
{
    return QJsonObject{{QStringLiteral("event"), QLatin1String(ping)},
                       {QStringLiteral("data"), QJsonObject()}};
}

bool isPrivateChannel(const QString &channelName)
{
    return channelName.startsWith(QLatin1String("private-"))
            || channelName.startsWith(QLatin1String("presence-"));
}

QJsonObject buildSubscribePayload(const QString &channelName, const std::optional<QString> &auth)
{
    QJsonObject data{{QStringLiteral("channel"), channelName}};
    // Without auth the data holds only "channel", which is how public channels are subscribed.
    if (auth)
        data.insert(QStringLiteral("auth"), *auth);
    return QJsonObject{{QStringLiteral("event"), QLatin1String(subscribeEvent)},
                       {QStringLiteral("data"), data}};
}

QJsonObject pongFrame()
{
    return QJsonObject{{QStringLiteral("event"), QLatin1String(pong)},
                       {QStringLiteral("data"), QJsonObject()}};
}

} // namespace PusherFrames
