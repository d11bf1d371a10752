#pragma once

#include <qcorotask.h>

// Keeps a logout that the user confirmed during a call (AuthService::logoutAfterCall): once no
// call is up (none placed, talked or ringing in), the logout runs, once; a failure is shown in
// the message banner, and a failure that left the login in place leaves the promise for the
// next call's end, the quit or the next start. While the application quits it waits for the
// quit instead, which keeps it once the engine has ended the call.
class PromisedLogout
{
public:
    // Follows the call signals and the promise. Once per process, before any screen exists.
    static void install();

    // The application quits: a call that ends from now on no longer starts the logout.
    static void holdForQuit();
    // Tests go on after a quit's wind-down.
    static void resetForTest();
    // At quit, after the engine has stopped (the call's hang-up has gone out): the window's
    // content goes first, so that nothing rebuilds for the logout (a new phone screen would
    // start the engine again), then the logout. Does nothing while no logout is promised.
    static QCoro::Task<> keepAtQuit();
};
