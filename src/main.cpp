#include "app_startup.h"
#include "sip/engine/install_default_sip_engine.h"
#include "tamsel_application.h"
#include "utils/debug_logger.h"

int main(int argc, char **argv)
{
    TamselApplication application(argc, argv);
    application.setApplicationName(AppStartup::applicationName());
    installDefaultSipEngine();
    if (const int status = AppStartup::prepare(application); status != 0)
        return status;
    const int status = application.exec();
    DebugLogger::instance().waitForPendingWrites();
    return status;
}
