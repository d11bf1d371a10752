/*
 * Sets up the application object: constructing it installs the feature wiring and the wheel guard.
 * Any exception that escapes an event handler is turned into a log line, and the event is then
 * treated as handled.
 */
#include "app/tamsel_application.h"

#include "app/feature_wiring.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "widgets/unfocused_wheel_guard.h"

TamselApplication::TamselApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    FeatureWiring::install();
    // A wheel over an unfocused drop-down, spin box or slider scrolls its page.
    UnfocusedWheelGuard::install();
}

bool TamselApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        logToolkitError(std::current_exception());
        // Reports the event as handled, so the failed event is not passed on.
        return true;
    }
}

void TamselApplication::logToolkitError(const std::exception_ptr &error)
{
    const QString text = errorText(error);
    // The text appears twice: inside the line prefixed with the kind, and again as the detail.
    DebugLogger::instance().log(errorKindName(error) + QStringLiteral(": ") + text, text);
}

void TamselApplication::logPlatformError(const std::exception_ptr &error)
{
    DebugLogger::instance().log(QStringLiteral("Uncaught platform error"), errorText(error));
}
