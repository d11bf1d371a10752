/*
 * Supplies the chat side's fixed values from the brand and the build settings, and reads the hub's
 * room-call event names and failure payloads. Every method is static and keeps no state.
 * realtimeClient uses defaultRealtimeClient when the build value trims to empty.
 */
#include "chat/chat_config.h"

#include "variant/brand.h"

#include <build_config.h>

#include <QJsonDocument>
#include <QJsonObject>

QString ChatConfig::host()
{
    return Brand::hubHost();
}

QString ChatConfig::realtimeAppKey()
{
    return QString::fromUtf8(BuildConfig::realtimeAppKey).trimmed();
}

QString ChatConfig::realtimeClient()
{
    const QString client = QString::fromUtf8(BuildConfig::realtimeClient).trimmed();
    return client.isEmpty() ? QString::fromLatin1(defaultRealtimeClient) : client;
}

QString ChatConfig::roomChannel(qint64 roomId)
{
    return QStringLiteral("private-chat.room-") + QString::number(roomId);
}

bool ChatConfig::isRoomCallEvent(const QString &event)
{
    return event == QLatin1String("room.call.started") || event == QLatin1String("room.call.ended");
}

bool ChatConfig::isRoomCallFailedEvent(const QString &event)
{
    return event == QLatin1String("room.call.failed");
}

QString ChatConfig::roomCallFailureLabel(const QJsonValue &data)
{
    const QString fallback = QStringLiteral("相手先に接続できませんでした。");
    QJsonValue payload = data;
    // A text payload is parsed as JSON, and the object it yields replaces it, so both shapes reach
    // the same lookup below.
    if (data.isString()) {
        // Only an object can carry the label; any other text falls back.
        const QJsonDocument document = QJsonDocument::fromJson(data.toString().toUtf8());
        if (!document.isObject())
            return fallback;
        payload = document.object();
    }
    // A value that is neither an object nor object text gives an empty object here, and so leads
    // to the fallback.
    QJsonObject fields = payload.toObject();
    const QJsonValue inner = fields.value(QStringLiteral("data"));
    // One level of wrapping is undone: {"data": {"reason_label": "x"}} gives "x". When "data" is
    // not an object, a top-level "reason_label" is read instead.
    if (inner.isObject())
        fields = inner.toObject();
    const QString label = fields.value(QStringLiteral("reason_label")).toString().trimmed();
    return label.isEmpty() ? fallback : label;
}
