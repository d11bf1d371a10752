#pragma once

#include "utils/bool_notifier.h"

// The app-wide flag that a call is active; the shell follows it to show the phone tab.
class ActiveCallSignal
{
public:
    static BoolNotifier &active();
};
