#pragma once

#include <QJsonObject>

// The organisation's call credit for outbound calls.
class Credit
{
public:
    Credit() = default;
    Credit(bool over, bool near, qint64 used, qint64 cap)
        : _over(over), _near(near), _used(used), _cap(cap)
    { }

    // Flags are true only for the JSON value true; numbers are truncated towards zero.
    // A value of another kind than a number for "used" or "cap" fails the parse.
    static Credit fromJson(const QJsonObject &json);

    bool over() const { return _over; }
    bool near() const { return _near; }
    qint64 used() const { return _used; }
    qint64 cap() const { return _cap; }

private:
    bool _over = false;
    bool _near = false;
    qint64 _used = 0;
    qint64 _cap = 0;
};
