#pragma once

// The desktop's D-Bus session bus, as far as this process may use it: never one started for it.
// D-Bus clients (QtDBus, and GLib under the key store) start a dbus-daemon of their own when
// DBUS_SESSION_BUS_ADDRESS is unset and no user bus exists, and that daemon, with the keyring
// daemon it then activates, outlives the app.
namespace SessionBus {

// An address that names no bus: every client fails at once on it, none starts one.
inline constexpr const char *disabledAddress = "disabled:";

// True when DBUS_SESSION_BUS_ADDRESS names a bus, or, without it, when the user's bus socket
// ("bus" under XDG_RUNTIME_DIR) exists.
bool exists();

// Without a session bus, sets DBUS_SESSION_BUS_ADDRESS to disabledAddress for this process, so
// that nothing starts one. Call before anything may touch D-Bus (the application object's
// platform theme does). Answers exists().
bool preventAutolaunch();

} // namespace SessionBus
