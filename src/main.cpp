#include "app/app_startup.h"
#include "app/tamsel_application.h"
#include "utils/debug_logger.h"
#include "utils/session_bus.h"

int main(int argc, char **argv)
{
    // Before the application object: its platform theme may already ask for the session bus.
    SessionBus::preventAutolaunch();
    TamselApplication application(argc, argv);
    if (const int status = AppStartup::launch(application); status != 0)
        return status;
    const int status = application.exec();
    DebugLogger::instance().waitForPendingWrites();
    return status;
}
