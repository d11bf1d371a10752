#include "app/app_startup.h"
#include "app/tamsel_application.h"
#include "utils/debug_logger.h"

int main(int argc, char **argv)
{
    TamselApplication application(argc, argv);
    if (const int status = AppStartup::launch(application); status != 0)
        return status;
    const int status = application.exec();
    DebugLogger::instance().waitForPendingWrites();
    return status;
}
