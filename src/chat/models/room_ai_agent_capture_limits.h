#pragma once

#include <QJsonObject>

// How many capture items the hub allows, shown beside the editor's counts. A limit below 1
// means no limit is shown.
class RoomAiAgentCaptureLimits
{
public:
    RoomAiAgentCaptureLimits(int fields, int purposes, int purposeFields, int total)
        : _fields(fields), _purposes(purposes), _purposeFields(purposeFields), _total(total)
    { }

    // Each a number cut to its whole part, 0 when missing or null; another kind fails.
    static RoomAiAgentCaptureLimits fromJson(const QJsonObject &json);

    // Items in the one list for every call.
    int fields() const { return _fields; }
    // Number of purposes.
    int purposes() const { return _purposes; }
    // Items in one purpose.
    int purposeFields() const { return _purposeFields; }
    // Distinct items over all purposes.
    int total() const { return _total; }

    bool operator==(const RoomAiAgentCaptureLimits &other) const = default;

private:
    int _fields;
    int _purposes;
    int _purposeFields;
    int _total;
};
