#include "sip/active_call_signal.h"

BoolNotifier &ActiveCallSignal::active()
{
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}
