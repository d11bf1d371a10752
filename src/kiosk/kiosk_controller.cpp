#include "kiosk/kiosk_controller.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/preference_keys.h"
#include "utils/secure_store.h"

QCoro::Task<bool> KioskController::isActive() const
{
    try {
        const auto value = co_await SecureStore::instance().read(PreferenceKeys::kioskActive);
        co_return value == QStringLiteral("1");
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("[kiosk] isActive: secure store read failed"),
                                    errorText(std::current_exception()));
        co_return false;
    }
}
