#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// An outside number rung together with the room's members.
class RoomExternalForward
{
public:
    RoomExternalForward(QString number, std::optional<QString> name, std::optional<int> ringTimeout)
        : _number(std::move(number)), _name(std::move(name)), _ringTimeout(ringTimeout)
    { }

    // The number and note by their text form; "ring_timeout" a number (truncated) or none.
    static RoomExternalForward fromJson(const QJsonObject &json);
    // {"number", "name", "ring_timeout"} in this order, null for a missing note or ring time.
    OrderedJsonObject toJson() const;

    const QString &number() const { return _number; }
    // A free note shown beside the number.
    const std::optional<QString> &name() const { return _name; }
    std::optional<int> ringTimeout() const { return _ringTimeout; }

    bool operator==(const RoomExternalForward &other) const = default;

private:
    QString _number;
    std::optional<QString> _name;
    std::optional<int> _ringTimeout;
};
