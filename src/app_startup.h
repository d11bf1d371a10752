#pragma once

#include <QString>

class MyApp;
class TamselApplication;

// The start-up sequence, in its fixed order, under one error guard.
class AppStartup
{
public:
    // Runs every step up to showing the root; answers the process exit status when start-up
    // cannot go on (a preferences store that cannot be opened), otherwise 0.
    static int prepare(TamselApplication &application);
    // The root shown by the last prepare(), inside the application window.
    static MyApp *root();

    static QString startLine();
    static void logStartup();

    static QString applicationName();
};
