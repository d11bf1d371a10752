#pragma once

#include "utils/ordered_json_object.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One purpose of a call to the AI agent and the items the agent asks the caller for it.
class RoomAiAgentPurpose
{
public:
    RoomAiAgentPurpose(QString name, QStringList fields)
        : _name(std::move(name)), _fields(std::move(fields))
    { }

    // "name" by its text form ("" when missing), "fields" a list of texts.
    static RoomAiAgentPurpose fromJson(const QJsonObject &json);
    // {"name", "fields"} in this order.
    OrderedJsonObject toJson() const;

    const QString &name() const { return _name; }
    const QStringList &fields() const { return _fields; }

    bool operator==(const RoomAiAgentPurpose &other) const = default;

private:
    QString _name;
    QStringList _fields;
};
