#include "kiosk/kiosk_identity.h"

#include "utils/preference_keys.h"
#include "utils/secure_store.h"

#include <QUuid>

QCoro::Task<QString> KioskIdentity::deviceUid() const
{
    SecureStore &store = SecureStore::instance();
    const std::optional<QString> stored = co_await store.read(PreferenceKeys::kioskDeviceUid);
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await store.write(PreferenceKeys::kioskDeviceUid, created);
    co_return created;
}
