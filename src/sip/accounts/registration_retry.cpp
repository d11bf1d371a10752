/*
 * Decides when a failed primary registration is tried again. A single-shot timer emits due after a
 * wait taken from the step list by the count of tries, with the last step repeating, or from a
 * Retry-After capped at an hour. Account refusals stop the timer instead. Every wait is multiplied
 * by a scale read at construction.
 */
#include "sip/accounts/registration_retry.h"

#include "sip/engine/registration_refusal.h"

#include <cmath>

namespace {

double &timeScaleForTest()
{
    static double scale = 1;
    return scale;
}

} // namespace

QList<std::chrono::seconds> RegistrationRetry::defaultSteps()
{
    using std::chrono::seconds;
    return {seconds(5), seconds(10), seconds(30), seconds(60)};
}

RegistrationRetry::RegistrationRetry(QObject *parent)
    : QObject(parent), _steps(defaultSteps()), _scale(timeScaleForTest())
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &RegistrationRetry::due);
}

std::optional<std::chrono::milliseconds>
RegistrationRetry::afterFailure(int sipCode, std::chrono::seconds retryAfter)
{
    if (waitsForTheUser(sipCode)) {
        _timer.stop();
        _waitsForUser = true;
        return std::nullopt;
    }
    _waitsForUser = false;
    // The last step repeats for as long as the failures go on.
    std::chrono::milliseconds wait = _steps.at(qMin<qsizetype>(_attempts, _steps.size() - 1));
    if (retryAfter.count() > 0)
        wait = qMin(retryAfter, longestRetryAfter);
    const std::chrono::milliseconds delay = _scaled(wait);
    ++_attempts;
    _timer.start(delay);
    return delay;
}

void RegistrationRetry::cancelPending()
{
    _timer.stop();
}

void RegistrationRetry::reset()
{
    _timer.stop();
    _attempts = 0;
    _waitsForUser = false;
}

bool RegistrationRetry::waitsForTheUser(int sipCode)
{
    return isRefusalOfTheAccount(sipCode);
}

void RegistrationRetry::setTimeScaleForTest(double scale)
{
    timeScaleForTest() = scale;
}

std::chrono::milliseconds RegistrationRetry::_scaled(std::chrono::milliseconds wait) const
{
    // A scale of 0.01 turns 5 s into 50 ms.
    return std::chrono::milliseconds(qint64(std::llround(double(wait.count()) * _scale)));
}
