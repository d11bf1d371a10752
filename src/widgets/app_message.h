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
    // A message that must be read whatever else the moment brings: while it shows, a later
    // message without an action is shown with it, in the same banner, rather than replacing it;
    // coming while such a message shows, it joins that one. The banner then stays as long as its
    // newest message asks.
    bool keep = false;
};

// Shows one message banner at the top of the window, above pages and dialogs and below the call
// overlays, replacing the one showing now. `context` is any widget of the window; without a root
// the message is only logged.
void showAppMessage(QWidget *context, const QString &message,
                    const AppMessageOptions &options = {});

// Takes `message` out of the banner showing it, when one does: the banner goes on with its
// other messages, or goes (as it would at its end) when that was its only one. For a message
// that no longer holds (what waited for a call's end that is not waiting any more).
void withdrawAppMessage(const QString &message);

// The banner showing now, or null.
QWidget *currentAppMessage();

// `content` (a list whose first rows a banner would cover) moves what it holds down while a
// banner lies over its top, by as much as the banner covers, and back when the banner goes.
void makesRoomForAppMessages(QWidget *content);
