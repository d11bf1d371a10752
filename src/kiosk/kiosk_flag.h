#pragma once

#include <QObject>

#include <optional>

// Whether kiosk mode is on, as far as this run knows: on, off, or not known (the key store has
// not answered the flag's read yet, or did not). Set by KioskController as it reads, turns on
// and leaves kiosk mode; the shell follows it, and shows the kiosk's locked screen while it is
// not known on a device that may be a kiosk.
class KioskFlag : public QObject
{
    Q_OBJECT

public:
    static KioskFlag &instance();

    const std::optional<bool> &value() const { return _value; }
    // Listeners hear `changed` only when the value really changes.
    void setValue(std::optional<bool> value);

    // Tests start each case from a flag not read yet.
    void resetForTest() { setValue(std::nullopt); }

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;

    std::optional<bool> _value;
};
