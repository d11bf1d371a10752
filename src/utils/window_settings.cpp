/*
 * Keeps the two-pane choice in a shared BoolNotifier backed by the preferences store, fits the
 * one-pane window to the available screen area and stores the always-on-top choice. initTwoPane
 * loads the stored flag, and saveTwoPane writes it before publishing it.
 */
#include "utils/window_settings.h"

#include "utils/app_window.h"
#include "utils/preference_keys.h"
#include "utils/preferences_store.h"

#include <algorithm>

BoolNotifier &WindowSettings::twoPaneEnabled()
{
    // Created on first use and never deleted, so every caller shares one notifier.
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

QSize WindowSettings::onePaneSizeFor(const QRect &available)
{
    if (!available.isValid())
        return onePaneSize;
    // Example: an area of 1920×1050 gives width clamp(1920, 360, 430) = 430 and height clamp(1010,
    // 660, 780) = 780, while an area 600 high still gives height 660.
    const int width = std::clamp(available.width(), minimumSize.width(), onePaneSize.width());
    const int height = std::clamp(available.height() - frameAllowance, minimumSize.height(),
                                  onePaneSize.height());
    return QSize(width, height);
}

void WindowSettings::applyTwoPaneWindowSize(bool enabled)
{
    AppWindow::setWindowSize(enabled ? twoPaneSize
                                     : onePaneSizeFor(AppWindow::availableGeometry()));
}

bool WindowSettings::loadAlwaysOnTop()
{
    return PreferencesStore::getBool(PreferenceKeys::alwaysOnTop).value_or(false);
}

void WindowSettings::saveAlwaysOnTop(bool onTop)
{
    PreferencesStore::setBool(PreferenceKeys::alwaysOnTop, onTop);
}
