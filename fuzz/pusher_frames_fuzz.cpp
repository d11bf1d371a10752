// The realtime frames: any text the server sends is decoded as a frame, as a JSON value and as
// a handshake's data. A text is either read or refused with std::runtime_error; what is read,
// written again, reads back the same; a subscription built from what a frame carries is a
// frame that reads back as built.

#include "support/fuzz_input.h"

#include "chat/realtime/pusher_frames.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using FuzzInput::require;

// The text of one JSON value as the server would write it.
QString jsonText(const QJsonValue &value)
{
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(list.mid(1, list.size() - 2));
}

std::optional<QJsonObject> decodedFrame(const QString &text)
{
    try {
        return PusherFrames::decode(text);
    } catch (const std::runtime_error &error) {
        require(std::string_view(error.what()).size() > 0, "a refusal says why");
        return std::nullopt;
    }
}

void checkFrame(const QString &text)
{
    const std::optional<QJsonObject> frame = decodedFrame(text);
    if (!frame)
        return;
    const QString encoded = PusherFrames::encode(*frame);
    require(decodedFrame(encoded) == frame, "a frame written again reads back the same", encoded);

    std::optional<QString> socketId;
    try {
        socketId = PusherFrames::socketIdOf(frame->value(QStringLiteral("data")));
    } catch (const std::runtime_error &) { }
    const QString channel = PusherFrames::eventOf(*frame);
    const QJsonObject subscribe = PusherFrames::buildSubscribePayload(channel, socketId);
    const std::optional<QJsonObject> sent = decodedFrame(PusherFrames::encode(subscribe));
    require(sent == subscribe, "a subscription reads back as built", channel);
    require(PusherFrames::eventOf(*sent) == QLatin1String(PusherFrames::subscribeEvent),
            "a subscription is a subscribe frame");
    const QJsonObject data = sent->value(QStringLiteral("data")).toObject();
    require(data.value(QStringLiteral("channel")).toString() == channel,
            "a subscription names its channel", channel);
    require(data.contains(QStringLiteral("auth")) == socketId.has_value(),
            "a subscription carries an auth only when given one");
}

void checkJsonText(const QString &text)
{
    QJsonValue value;
    try {
        value = PusherFrames::decodeJsonText(text);
    } catch (const std::runtime_error &error) {
        require(std::string_view(error.what()).size() > 0, "a refusal says why");
        return;
    }
    const QString written = jsonText(value);
    QJsonValue again;
    try {
        again = PusherFrames::decodeJsonText(written);
    } catch (const std::runtime_error &error) {
        require(false, "a value written again can be read", written);
    }
    require(again == value, "a value written again reads back the same", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzInput::bytes(data, size));
    checkFrame(text);
    checkJsonText(text);
    try {
        PusherFrames::socketIdOf(QJsonValue(text));
    } catch (const std::runtime_error &) { }
    PusherFrames::isPrivateChannel(text);
    return 0;
}
