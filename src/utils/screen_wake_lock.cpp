/*
 * Keeps the process-wide wake lock in a function-local pointer: instance() creates the desktop
 * lock on the session bus when none is installed, and setInstance replaces it, destroying the
 * previous one.
 */
#include "utils/screen_wake_lock.h"

#include "utils/freedesktop_screen_wake_lock.h"

#include <QDBusConnection>

namespace {

std::unique_ptr<ScreenWakeLock> &held()
{
    static std::unique_ptr<ScreenWakeLock> lock;
    return lock;
}

} // namespace

ScreenWakeLock::~ScreenWakeLock() = default;

ScreenWakeLock &ScreenWakeLock::instance()
{
    if (!held())
        held() = std::make_unique<FreedesktopScreenWakeLock>(QDBusConnection::sessionBus());
    return *held();
}

void ScreenWakeLock::setInstance(std::unique_ptr<ScreenWakeLock> lock)
{
    held() = std::move(lock);
}
