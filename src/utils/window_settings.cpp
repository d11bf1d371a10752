#include "utils/window_settings.h"

#include "utils/app_window.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

BoolNotifier &WindowSettings::twoPaneEnabled()
{
    static BoolNotifier *notifier = new BoolNotifier(false);
    return *notifier;
}

void WindowSettings::initTwoPane()
{
    twoPaneEnabled().setValue(
            PreferencesStore::getBool(PreferenceKeys::desktopTwoPane).value_or(false));
}

void WindowSettings::saveTwoPane(bool enabled)
{
    PreferencesStore::setBool(PreferenceKeys::desktopTwoPane, enabled);
    twoPaneEnabled().setValue(enabled);
}

void WindowSettings::applyTwoPaneWindowSize(bool enabled)
{
    AppWindow::setWindowSize(enabled ? twoPaneSize : onePaneSize);
}

bool WindowSettings::loadAlwaysOnTop()
{
    return PreferencesStore::getBool(PreferenceKeys::alwaysOnTop).value_or(false);
}

void WindowSettings::saveAlwaysOnTop(bool onTop)
{
    PreferencesStore::setBool(PreferenceKeys::alwaysOnTop, onTop);
}
