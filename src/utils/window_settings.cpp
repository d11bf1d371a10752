#include "utils/window_settings.h"

#include "utils/app_window.h"
#include "utils/preferences_store.h"

BoolNotifier &WindowSettings::twoPaneEnabled()
{
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}

void WindowSettings::initTwoPane()
{
    twoPaneEnabled().setValue(
            PreferencesStore::getBool(QString::fromLatin1(twoPaneKey)).value_or(false));
}

void WindowSettings::saveTwoPane(bool enabled)
{
    PreferencesStore::setBool(QString::fromLatin1(twoPaneKey), enabled);
    twoPaneEnabled().setValue(enabled);
}

void WindowSettings::applyTwoPaneWindowSize(bool enabled)
{
    AppWindow::setWindowSize(enabled ? twoPaneSize : onePaneSize);
}

bool WindowSettings::loadAlwaysOnTop()
{
    return PreferencesStore::getBool(QString::fromLatin1(alwaysOnTopKey)).value_or(false);
}

void WindowSettings::saveAlwaysOnTop(bool onTop)
{
    PreferencesStore::setBool(QString::fromLatin1(alwaysOnTopKey), onTop);
}
