#pragma once

#include <QJsonValue>
#include <QString>

// The chat side's fixed values: the hub host, the realtime application key and client
// identifier, the room channel's name, and the tests and texts of the room-call events.
class ChatConfig
{
public:
    // The client identifier when the build setting is empty.
    static constexpr const char *defaultRealtimeClient = "tamsel";

    // The hub host of the build's brand; also the host of the realtime socket.
    static QString host();
    // The realtime application key of the build (a deployment setting).
    static QString realtimeAppKey();
    // The short lower-case word naming this client in the realtime connect URL.
    static QString realtimeClient();

    // "private-chat.room-" followed by the room id in decimal.
    static QString roomChannel(qint64 roomId);

    // "room.call.started" or "room.call.ended".
    static bool isRoomCallEvent(const QString &event);
    // "room.call.failed".
    static bool isRoomCallFailedEvent(const QString &event);
    // The trimmed "reason_label" of a "room.call.failed" payload (a JSON text or an object,
    // possibly wrapping the fields in an inner "data" object); "相手先に接続できませんでした。"
    // when there is none or the payload cannot be read.
    static QString roomCallFailureLabel(const QJsonValue &data);
};
