#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring (Secret Service)
# whose home, data, config, cache and runtime folders live in a temporary folder, so the user's
# own key store is never touched. The keyring password is generated per run and handed to the
# daemon on its standard input; it stays in an owner-only file of the session's folder
# ($TAMSEL_TEST_KEYRING_PASSWORD_FILE) so that a test can restart the daemon over the same
# keyring (tests/support/keyring_session.h).
#
#   with_keyring.sh <command> [arguments...]
set -euo pipefail

if [ "${1:-}" != "--inside-session" ]; then
    missing=()
    for program in dbus-run-session dbus-daemon dbus-send gnome-keyring-daemon; do
        command -v "$program" >/dev/null 2>&1 || missing+=("$program")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "with_keyring.sh: missing program(s): ${missing[*]}." >&2
        echo "with_keyring.sh: install the packages dbus and gnome-keyring (scripts/setup.sh does)." >&2
        exit 1
    fi
    if [ $# -eq 0 ]; then
        echo "with_keyring.sh: no command given" >&2
        exit 2
    fi

    scratch="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-keyring.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
    chmod 700 "$scratch" "$scratch/run"
    export HOME="$scratch/home"
    export XDG_DATA_HOME="$scratch/data"
    export XDG_CONFIG_HOME="$scratch/config"
    export XDG_CACHE_HOME="$scratch/cache"
    export XDG_RUNTIME_DIR="$scratch/run"
    export TAMSEL_TEST_KEYRING_PASSWORD_FILE="$scratch/run/keyring-password"
    # The key store library picks its backend by desktop; a plain session uses Secret Service.
    unset DBUS_SESSION_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION \
        KDE_FULL_SESSION KDE_SESSION_VERSION GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

    status=0
    dbus-run-session -- bash "$0" --inside-session "$@" || status=$?
    exit "$status"
fi

shift # --inside-session
(umask 077 && head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$TAMSEL_TEST_KEYRING_PASSWORD_FILE")
# In the foreground (as a job of this shell) so that it is stopped with the session.
gnome-keyring-daemon --foreground --unlock --components=secrets <"$TAMSEL_TEST_KEYRING_PASSWORD_FILE" &
daemon=$!
# The daemon serving now: the one started here, or the one a test restarted it as.
serving_daemon() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
        awk '/uint32/ { print $2 }'
}
# A test may have paused the daemon: resume it so that it can end.
end_daemons() {
    local restarted
    restarted="$(serving_daemon || true)"
    for pid in "$daemon" $restarted; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    wait "$daemon" 2>/dev/null || true
}
trap end_daemons EXIT

owned=""
for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"; then
        owned=yes
        break
    fi
    if ! kill -0 "$daemon" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$owned" ]; then
    echo "with_keyring.sh: gnome-keyring-daemon did not start serving org.freedesktop.secrets" >&2
    exit 1
fi

status=0
"$@" || status=$?
exit "$status"
