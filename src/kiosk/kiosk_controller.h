#pragma once

#include <qcorotask.h>

// Kiosk mode's state in the secure key store. What the shell needs now: whether it is on.
class KioskController
{
public:
    // True while "kiosk_active" holds "1"; a key store that cannot be read counts as off.
    QCoro::Task<bool> isActive() const;
};
