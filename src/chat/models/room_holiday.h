#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A closed day entered by hand.
class RoomHoliday
{
public:
    RoomHoliday(QString date, std::optional<QString> name)
        : _date(std::move(date)), _name(std::move(name))
    { }

    // "date" and "name" texts or missing; another kind fails.
    static RoomHoliday fromJson(const QJsonObject &json);
    // {"date"}, followed by "name" only when the day has one.
    OrderedJsonObject toJson() const;

    // YYYY-MM-DD
    const QString &date() const { return _date; }
    const std::optional<QString> &name() const { return _name; }

    bool operator==(const RoomHoliday &other) const = default;

private:
    QString _date;
    std::optional<QString> _name;
};
