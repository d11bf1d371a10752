/*
 * Looks for a usable session bus from the environment alone and, when there is none, points the
 * address at disabledAddress so that no client starts one.
 */
#include "utils/session_bus.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

bool SessionBus::exists()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS").trimmed();
    // A set address decides alone; the socket is then not checked.
    if (!address.isEmpty())
        return address != disabledAddress;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool SessionBus::preventAutolaunch()
{
    if (exists())
        return true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", disabledAddress);
    return false;
}
