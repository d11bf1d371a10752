#pragma once

#include <QObject>

// An observable boolean: listeners hear `changed` only when the value really changes.
class BoolNotifier : public QObject
{
    Q_OBJECT

public:
    explicit BoolNotifier(bool initial = false, QObject *parent = nullptr)
        : QObject(parent), _value(initial)
    { }

    bool value() const { return _value; }
    void setValue(bool value)
    {
        if (value == _value)
            return;
        _value = value;
        Q_EMIT changed(value);
    }

Q_SIGNALS:
    void changed(bool value);

private:
    bool _value;
};
