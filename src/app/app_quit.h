#pragma once

#include <QString>

#include <qcorotask.h>

#include <chrono>

// How the application ends. Closing the window and the signals a desktop sends at the end of a
// session (SIGTERM at logout, shutdown or `kill`, SIGHUP when the terminal goes, SIGINT for
// Ctrl+C) take one way: the window goes, the SIP engine (when it was loaded) unregisters every
// account and shuts down, which removes its working folder (and ends a call that is still up),
// a logout the user confirmed for that call's end is carried out, and then the event loop ends.
// Before the engine, the quit waits for the work that holds it (QuitHolds: a save or a send in
// flight) for `holdBound` at most. A registrar that does not answer holds the exit for
// `engineBound` at most (a logout not carried out by then is done at the next start). A second
// signal cuts nothing: the quit under way ends within those bounds.
class AppQuit
{
public:
    static constexpr std::chrono::milliseconds holdBound{10000};
    static constexpr std::chrono::milliseconds engineBound{6000};

    // Routes the closing of the last window and the three signals through quit(). Once per
    // process, before the event loop runs.
    static void install();

    // Ends the application as described above; `why` names the cause in the log.
    static void quit(const QString &why);

    // What quit() does before the event loop ends: the work in flight waited for, the engine
    // stopped, then the promised logout, within the bounds above.
    static QCoro::Task<> windDown();
};
