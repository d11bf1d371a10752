#pragma once

#include "utils/bool_notifier.h"
#include "utils/optional_notifier.h"

// The engine's primary registration lent out for a while: a kiosk provisioning tries its
// account on the engine that the phone screen under it shares. While it is lent, the phone
// screen takes no primary registration event as its own; when it comes back unused (the kiosk
// account was refused), the phone screen registers its own account again.
class PrimaryRegistrationLoan
{
public:
    static BoolNotifier &lent();
    // Heard when a loan ends with the registration handed back to the phone screen.
    static ChangeSignal &handedBack();

    static void lend();
    static void handBack();
    // The borrower keeps what it registered: the phone screen that follows registers anew.
    static void keep();
};
