#pragma once

#include "utils/preferences_store.h"

#include <QString>

class MyApp;
class TamselApplication;

// The start-up sequence, in its fixed order, under one error guard.
class AppStartup
{
public:
    // What a real process does before its event loop: names the application (its data folder),
    // installs the real SIP engine, runs prepare() and routes the window's closing and the
    // end-of-session signals through AppQuit. Answers prepare()'s status.
    static int launch(TamselApplication &application);
    // Runs every step up to showing the root; answers the process exit status when start-up
    // cannot go on (a preferences store that cannot be opened), otherwise 0.
    static int prepare(TamselApplication &application);
    // The root shown by the last prepare(), inside the application window.
    static MyApp *root();

    static QString startLine();
    static void logStartup();

    static QString applicationName();
    // Qt's own texts (standard buttons, the file dialog) in Japanese; false, and a log line,
    // when the translation is not installed.
    static bool installQtTranslations();
    // The desktop entry's name, under which the desktop finds the menu entry and the icon.
    static void presentAsDesktopApp();
    // What waits for the shell's first frame: a first start's cache version, the window icon, and
    // the SIP engine's module when an account is stored.
    static void finishAfterFirstFrame();
    // What the start-up says when the preferences cannot be opened: the problem in Japanese and
    // the folder or file it concerns.
    static QString preferencesProblemText(const PreferencesStore::OpenResult &preferences);
};
