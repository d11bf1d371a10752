#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The frames of the realtime protocol (Pusher channels, version 7) as plain JSON values: every
// frame is a text frame holding one JSON object with an "event" and usually a "data" field.
namespace PusherFrames {

inline constexpr const char *connectionEstablished = "pusher:connection_established";
inline constexpr const char *ping = "pusher:ping";
inline constexpr const char *pong = "pusher:pong";
inline constexpr const char *subscribeEvent = "pusher:subscribe";
inline constexpr const char *error = "pusher:error";
inline constexpr const char *subscriptionSucceeded = "pusher_internal:subscription_succeeded";
inline constexpr const char *subscriptionError = "pusher_internal:subscription_error";
// The same refusal under the name that clients report it by, which servers send too.
inline constexpr const char *publicSubscriptionError = "pusher:subscription_error";
// The "pusher:error" code of a signature the server does not accept: about a subscription when
// the frame names a channel or a subscription awaits its answer, else about the connection.
inline constexpr int unauthorizedCode = 4009;

// A received text frame as a JSON object; any other text throws, with the parser's reason (and
// never the text itself, which may be large).
QJsonObject decode(const QString &text);
// The compact JSON text of a frame to send.
QString encode(const QJsonObject &frame);
// Any JSON value written as text (an object, a list, a string, a number, true, false, null);
// text that is not exactly one JSON value throws.
QJsonValue decodeJsonText(const QString &text);

// The frame's "event" when it is a text; empty otherwise.
QString eventOf(const QJsonObject &frame);
// The channel a channel event names ("channel" when it is a text); none for the protocol's own
// frames and any frame without one.
std::optional<QString> channelOf(const QJsonObject &frame);

// The channel a refusal names: the frame's "channel", else the "channel" of its "data" (an
// object or the JSON text of one); none otherwise.
std::optional<QString> refusedChannelOf(const QJsonObject &frame);

// The socket id of a handshake's "data": the data is decoded first when it is a text, then the
// text form of its "socket_id" when it is an object; nothing otherwise. A text that is not JSON
// throws.
std::optional<QString> socketIdOf(const QJsonValue &handshakeData);

// The "activity_timeout" of a handshake's "data" (decoded first when it is a text) in seconds,
// when it is a positive number; nothing otherwise, also for a text that is not JSON.
std::optional<int> activityTimeoutOf(const QJsonValue &handshakeData);

// What a "pusher:error" frame says: its "code" (none when it is not a number, as for the
// errors about one subscription) and its "message", with "data" read as an object or the JSON
// text of one.
struct ServerError
{
    std::optional<int> code;
    QString message;
};
ServerError serverErrorOf(const QJsonValue &errorData);
// The codes 4000 to 4099 by which a server refuses the connection itself (a wrong application
// key, an unsupported protocol, ...).
bool isConnectionRefusal(int code);

// The ping a client sends after a silence.
QJsonObject pingFrame();

// Private and presence channels need a signature from the hub.
bool isPrivateChannel(const QString &channelName);

// {"event": "pusher:subscribe", "data": {"channel": channelName, "auth": auth}}, the "auth" key
// only when an auth text is given.
QJsonObject buildSubscribePayload(const QString &channelName, const std::optional<QString> &auth);

// The answer to the server's "pusher:ping".
QJsonObject pongFrame();

} // namespace PusherFrames
