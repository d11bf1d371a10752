#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

struct AppMessageOptions
{
    QString actionLabel;                               // shows an action button when not empty
    std::optional<std::chrono::milliseconds> duration; // default 4 s, 8 s with an action
    std::function<void()> onAction;
};

// A widget across the top of the window that holds controls and is no AppBar (the shell's
// tabs) carries this property, true: banners then keep below it.
inline constexpr const char *appTopBarProperty = "appTopBar";

// Shows one message banner at the top of the window, above pages and dialogs and below the call
// overlays, replacing the one showing now. It lies just below the bars across the window's top
// (the visible AppBars and the widgets marked with appTopBarProperty that lie one under the
// other from the top edge), never over their controls. `context` is any widget of the window;
// without a root the message is only logged.
void showAppMessage(QWidget *context, const QString &message,
                    const AppMessageOptions &options = {});

// The banner showing now, or null (for tests).
QWidget *currentAppMessage();
