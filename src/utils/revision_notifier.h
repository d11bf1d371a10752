#pragma once

#include <QObject>

// An observable counter that only ever rises; listeners hear each rise.
class RevisionNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    int value() const { return _value; }
    void bump() { Q_EMIT changed(++_value); }

Q_SIGNALS:
    void changed(int value);

private:
    int _value = 0;
};
