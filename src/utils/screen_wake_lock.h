#pragma once

#include <qcorotask.h>

#include <memory>

// Keeps the screen from blanking while something must stay in view (the kiosk's phone).
// Enabling twice holds one lock; disabling without a lock does nothing.
class ScreenWakeLock
{
public:
    virtual ~ScreenWakeLock();

    // Failures reach the caller; the lock is then not held.
    virtual QCoro::Task<> enable() = 0;
    virtual QCoro::Task<> disable() = 0;

    // The process-wide lock: the one installed by setInstance, otherwise the desktop's
    // screen-saver inhibition (FreedesktopScreenWakeLock) on the session bus.
    static ScreenWakeLock &instance();
    static void setInstance(std::unique_ptr<ScreenWakeLock> lock);
};
