#pragma once

#include "utils/bool_notifier.h"

#include <qcorotask.h>

// The app-wide flag that a call is active; the shell follows it to show the phone tab.
class ActiveCallSignal
{
public:
    static BoolNotifier &active();

    // A call is being placed, talked or offered (ringing in, not answered yet).
    static bool callUp();
    // Completes once no call is up; at once when none is.
    static QCoro::Task<> untilNoCall();
};
