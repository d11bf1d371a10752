#pragma once

#include <QJsonObject>

// The room's file storage, sent beside a page of messages.
class StorageQuota
{
public:
    explicit StorageQuota(bool over) : _over(over) { }

    // "over" true only for the JSON value true.
    static StorageQuota fromJson(const QJsonObject &json);

    // The storage is full: no new files can be attached.
    bool over() const { return _over; }

    bool operator==(const StorageQuota &other) const = default;

private:
    bool _over;
};
