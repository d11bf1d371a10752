#pragma once

#include <QObject>

#include <optional>

// The change signal of an observable value; a plain class so that the templated holder below
// needs no meta-object of its own.
class ChangeSignal : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// An observable value that is either a record or nothing. Listeners run synchronously, in the
// order they connected. Every record set is a new one, so every `set` notifies; clearing
// nothing notifies nobody.
template<typename T>
class OptionalNotifier : public ChangeSignal
{
public:
    using ChangeSignal::ChangeSignal;

    const std::optional<T> &value() const { return _value; }

    void set(T value)
    {
        _value = std::move(value);
        Q_EMIT changed();
    }

    void reset()
    {
        if (!_value)
            return;
        _value.reset();
        Q_EMIT changed();
    }

private:
    std::optional<T> _value;
};
