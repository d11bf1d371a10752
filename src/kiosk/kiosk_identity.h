#pragma once

#include <QString>

#include <qcorotask.h>

// The device's stable identifier towards the hub's provisioning: made once, kept in the secure
// key store for good, leaving kiosk mode included.
class KioskIdentity
{
public:
    // The stored "kiosk_device_uid" when it holds a text; otherwise a new random version-4 UUID
    // (36 characters), stored before it is answered. A key store that fails reaches the caller.
    QCoro::Task<QString> deviceUid() const;
};
