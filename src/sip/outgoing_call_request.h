#pragma once

#include "sip/outgoing_call_target.h"

#include <QObject>

#include <optional>

// The app-wide request to place a call. Listeners are called synchronously in the order they
// connected, so the shell (connected first) sees a request before the phone screen takes it.
class OutgoingCallRequest : public QObject
{
    Q_OBJECT

public:
    static OutgoingCallRequest &notifier();

    const std::optional<OutgoingCallTarget> &value() const { return _value; }

    // Every request notifies, also one equal to the last.
    static void request(const OutgoingCallTarget &target);
    // Nothing over nothing notifies nobody.
    static void consume();

Q_SIGNALS:
    void changed();

private:
    using QObject::QObject;
    std::optional<OutgoingCallTarget> _value;
};
