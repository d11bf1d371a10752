/*
 * Keeps the run's kiosk flag in one heap object that is never deleted, and emits changed only on
 * real changes.
 */
#include "kiosk/kiosk_flag.h"

KioskFlag &KioskFlag::instance()
{
    static auto *flag = new KioskFlag;
    return *flag;
}

void KioskFlag::setValue(std::optional<bool> value)
{
    if (value == _value)
        return;
    _value = value;
    Q_EMIT changed();
}
