#include "kiosk/kiosk_identity.h"

#include "utils/internal_error.h"
#include "utils/preference_keys.h"
#include "utils/secure_store.h"

#include <QUuid>

QCoro::Task<QString> KioskIdentity::deviceUid() const
{
    SecureStore &store = SecureStore::instance();
    const SecureStoreResult read = co_await store.read(PreferenceKeys::kioskDeviceUid);
    // An id that cannot be read may exist: a new one would make the device another one.
    if (!read.isDone())
        throw InternalError(
                QStringLiteral("the kiosk device id cannot be read from the key store: ")
                + read.text());
    const std::optional<QString> &stored = read.value();
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces);
    co_await store.write(PreferenceKeys::kioskDeviceUid, created);
    co_return created;
}
