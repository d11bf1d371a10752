#pragma once

#include "utils/bool_notifier.h"

#include <QRect>
#include <QSize>

// The two window preferences set on the account screen, with the observable two-pane choice
// that the shell follows.
class WindowSettings
{
public:
    static constexpr QSize twoPaneSize{1040, 720};
    // The one-pane size where the screen has room for it.
    static constexpr QSize onePaneSize{430, 780};
    // The smallest window in which the phone still shows every key and its call controls.
    static constexpr QSize minimumSize{360, 660};
    // What the window's title bar and borders take, before the window is shown and they can
    // be measured.
    static constexpr int frameAllowance = 40;

    // The one-pane size that fits the given available screen area (title bar included), but
    // never below the minimum.
    static QSize onePaneSizeFor(const QRect &available);

    // False until initTwoPane has run.
    static BoolNotifier &twoPaneEnabled();

    static void initTwoPane();
    // Stores first, then updates the observable value, so listeners only see stored values.
    static void saveTwoPane(bool enabled);
    static void applyTwoPaneWindowSize(bool enabled);
    static bool loadAlwaysOnTop();
    static void saveAlwaysOnTop(bool onTop);
};
