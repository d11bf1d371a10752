#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

// When a failed registration of the primary account is tried again: after 5, 10, 30 and 60
// seconds, then every 5 minutes, until it registers. A password the registrar refused (401,
// 407) is not tried again: the same credentials would only be refused again, so the account
// waits for the user to change something (a network regain still tries once, at once).
//
// The owner reports each outcome; `due` tells it when to register again.
class RegistrationRetry : public QObject
{
    Q_OBJECT

public:
    static QList<std::chrono::milliseconds> defaultSteps();

    explicit RegistrationRetry(QObject *parent = nullptr);

    // A failed registration with its SIP status code (0 when it had none): schedules the next
    // try and answers its delay, or answers none and drops what was pending after a refused
    // password.
    std::optional<std::chrono::milliseconds> afterFailure(int sipCode);
    // A registration is under way: the pending try goes; the count of tries stays.
    void cancelPending();
    // Registered, or something new is tried (another account, the network back): nothing is
    // pending and the next failure waits the first step again.
    void reset();

    bool isPending() const { return _timer.isActive(); }
    // Tries scheduled since the last reset.
    int attempts() const { return _attempts; }

    // A registration the registrar refused for its credentials.
    static bool isRefusedPassword(int sipCode);

    // Test hook: the steps of the schedules built from now on; empty restores the default.
    static void setStepsForTest(QList<std::chrono::milliseconds> steps);

Q_SIGNALS:
    void due();

private:
    QList<std::chrono::milliseconds> _steps;
    QTimer _timer;
    int _attempts = 0;
};
