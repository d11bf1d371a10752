#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// When a failed registration of the primary account is tried again: after 5, 10 and 30
// seconds, then every minute, until it registers, so that a registrar back from an outage has
// the phone back within a minute. A registrar that says how long to wait (Retry-After) is
// asked again after that time instead. A registration the registrar refused for the account
// itself (401 and 407 for its credentials, 403 for its rights) is not tried again: the same
// request would only be refused again, so the account waits for the user to change something
// (a network regain still tries once, at once).
//
// The owner reports each outcome; `due` tells it when to register again.
class RegistrationRetry : public QObject
{
    Q_OBJECT

public:
    static QList<std::chrono::seconds> defaultSteps();
    // The longest wait the registrar's Retry-After is followed for.
    static constexpr std::chrono::seconds longestRetryAfter{3600};

    explicit RegistrationRetry(QObject *parent = nullptr);

    // A failed registration with its SIP status code (0 when it had none) and the registrar's
    // Retry-After (0 when it gave none): schedules the next try and answers its delay, or
    // answers none and drops what was pending when the failure waits for the user.
    std::optional<std::chrono::milliseconds> afterFailure(int sipCode,
                                                          std::chrono::seconds retryAfter = {});
    // A registration is under way: the pending try goes; the count of tries stays.
    void cancelPending();
    // Registered, or something new is tried (another account, the network back): nothing is
    // pending and the next failure waits the first step again.
    void reset();

    bool isPending() const { return _timer.isActive(); }
    // The last failure stopped the tries until the user changes something.
    bool waitsForUser() const { return _waitsForUser; }
    // Tries scheduled since the last reset.
    int attempts() const { return _attempts; }

    // A registration the registrar refused for the account itself: trying again is pointless.
    static bool waitsForTheUser(int sipCode);

    // Test hook: every wait of the schedules built from now on lasts this fraction of its
    // length (1 gives real time), so that a test runs minutes of the schedule in seconds.
    static void setTimeScaleForTest(double scale);

Q_SIGNALS:
    void due();

private:
    std::chrono::milliseconds _scaled(std::chrono::milliseconds wait) const;

    QList<std::chrono::seconds> _steps;
    double _scale = 1;
    QTimer _timer;
    int _attempts = 0;
    bool _waitsForUser = false;
};
