#pragma once

#include "utils/bool_notifier.h"

#include <QSize>

// The two window preferences set on the account screen, with the observable two-pane choice
// that the shell follows.
class WindowSettings
{
public:
    static constexpr QSize twoPaneSize{1040, 720};
    static constexpr QSize onePaneSize{430, 780};

    // False until initTwoPane has run.
    static BoolNotifier &twoPaneEnabled();

    static void initTwoPane();
    // Stores first, then updates the observable value, so listeners only see stored values.
    static void saveTwoPane(bool enabled);
    static void applyTwoPaneWindowSize(bool enabled);
    static bool loadAlwaysOnTop();
    static void saveAlwaysOnTop(bool onTop);
};
