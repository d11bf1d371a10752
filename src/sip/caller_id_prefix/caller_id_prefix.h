#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// One outbound caller-ID prefix of the user's organisation: a dial string put in front of a
// dialled number to choose how the call presents itself. Immutable.
class CallerIdPrefix
{
public:
    CallerIdPrefix(qint64 id, QString prefix, QString name, std::optional<qint64> groupId = {},
                   std::optional<QString> emoji = {}, qint64 sortOrder = 0);

    // None unless "id" is a JSON integer and "prefix" and "name" are not blank (any JSON value
    // is read as text and trimmed). "group_id" and "sort_order" also accept numeric texts.
    static std::optional<CallerIdPrefix> fromJson(const QJsonObject &json);
    // All six keys, "group_id" and "emoji" as null when absent.
    OrderedJsonObject toJson() const;

    // The prefix immediately followed by the number, also when the number already starts with
    // it.
    QString applyTo(const QString &number) const;

    qint64 id() const { return _id; }
    const QString &prefix() const { return _prefix; }
    const QString &name() const { return _name; }
    const std::optional<qint64> &groupId() const { return _groupId; }
    const std::optional<QString> &emoji() const { return _emoji; }
    qint64 sortOrder() const { return _sortOrder; }

    bool operator==(const CallerIdPrefix &other) const = default;

private:
    qint64 _id;
    QString _prefix;
    QString _name;
    std::optional<qint64> _groupId;
    std::optional<QString> _emoji;
    qint64 _sortOrder;
};
