#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A member of a room as a ring target of the room's number.
class RoomRingMember
{
public:
    RoomRingMember(qint64 userId, QString name, bool ring, int ringOrder,
                   std::optional<int> ringTimeout)
        : _userId(userId),
          _name(std::move(name)),
          _ring(ring),
          _ringOrder(ringOrder),
          _ringTimeout(ringTimeout)
    { }

    // Numbers truncated toward zero, the name by its text form, "ring" true unless it is
    // false; a value of another kind fails.
    static RoomRingMember fromJson(const QJsonObject &json);
    // {"user_id", "ring", "ring_order", "ring_timeout"} in this order, "ring_timeout" null
    // when the member has none; the name is never sent.
    OrderedJsonObject toJson() const;
    // A copy with each given value in place of the current one; the user and name stay.
    RoomRingMember copyWith(std::optional<bool> ring = std::nullopt,
                            std::optional<int> ringOrder = std::nullopt,
                            std::optional<int> ringTimeout = std::nullopt) const;

    qint64 userId() const { return _userId; }
    const QString &name() const { return _name; }
    // The member's devices ring for the room.
    bool ring() const { return _ring; }
    // Position in the ring order, 0 first.
    int ringOrder() const { return _ringOrder; }
    // Seconds this member rings in sequential mode; none without a time of its own.
    std::optional<int> ringTimeout() const { return _ringTimeout; }

    bool operator==(const RoomRingMember &other) const = default;

private:
    qint64 _userId;
    QString _name;
    bool _ring;
    int _ringOrder;
    std::optional<int> _ringTimeout;
};
