/*
 * Parses a ring device from JSON and derives the two texts shown for it: a name chosen by fallback
 * and a vendor/identifier line.
 */
#include "chat/models/room_device.h"

#include "chat/models/chat_json.h"

#include <QStringList>

RoomDevice RoomDevice::fromJson(const QJsonObject &json)
{
    // "ring" defaults to true, so a device record without the flag rings.
    return RoomDevice(ChatJson::requiredInteger(json, QStringLiteral("id")),
                      JsonFields::text(json, QStringLiteral("label")).value_or(QString()),
                      JsonFields::text(json, QStringLiteral("vendor")).value_or(QString()),
                      JsonFields::text(json, QStringLiteral("identifier")),
                      ChatJson::strictFlag(json, QStringLiteral("ring")).value_or(true));
}

QString RoomDevice::displayName() const
{
    // An identifier that is present but empty is skipped like a missing one, e.g. label "",
    // identifier "", vendor "X" gives "X".
    if (!_label.isEmpty())
        return _label;
    if (_identifier && !_identifier->isEmpty())
        return *_identifier;
    return _vendor;
}

QString RoomDevice::deviceLine() const
{
    QStringList parts;
    for (const QString &part : {_vendor, _identifier.value_or(QString())}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" / "));
}

RoomDevice RoomDevice::copyWith(bool ring) const
{
    return RoomDevice(_id, _label, _vendor, _identifier, ring);
}
