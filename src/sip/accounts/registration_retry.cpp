#include "sip/accounts/registration_retry.h"

namespace {

QList<std::chrono::milliseconds> &stepsForTest()
{
    static QList<std::chrono::milliseconds> steps;
    return steps;
}

} // namespace

QList<std::chrono::milliseconds> RegistrationRetry::defaultSteps()
{
    using std::chrono::seconds;
    return {seconds(5), seconds(10), seconds(30), seconds(60), seconds(300)};
}

RegistrationRetry::RegistrationRetry(QObject *parent)
    : QObject(parent), _steps(stepsForTest().isEmpty() ? defaultSteps() : stepsForTest())
{
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &RegistrationRetry::due);
}

std::optional<std::chrono::milliseconds> RegistrationRetry::afterFailure(int sipCode)
{
    if (isRefusedPassword(sipCode)) {
        _timer.stop();
        return std::nullopt;
    }
    // The last step repeats for as long as the failures go on.
    const std::chrono::milliseconds delay =
            _steps.at(qMin<qsizetype>(_attempts, _steps.size() - 1));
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
}

bool RegistrationRetry::isRefusedPassword(int sipCode)
{
    return sipCode == 401 || sipCode == 407;
}

void RegistrationRetry::setStepsForTest(QList<std::chrono::milliseconds> steps)
{
    stepsForTest() = std::move(steps);
}
