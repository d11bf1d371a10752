#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus whose runtime folder lives in a temporary
# folder, so that a test's notification service (or any other service it starts) never meets
# the user's own desktop session. TAMSEL_PRIVATE_SESSION_BUS=1 tells the test it is inside.
#
#   with_session_bus.sh <command> [arguments...]
set -euo pipefail

missing=()
for program in dbus-run-session dbus-daemon; do
    command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "with_session_bus.sh: missing program(s): ${missing[*]}." >&2
    echo "with_session_bus.sh: install the package dbus (scripts/setup.sh does)." >&2
    exit 1
fi
if [ $# -eq 0 ]; then
    echo "with_session_bus.sh: no command given" >&2
    exit 2
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-bus.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
chmod 700 "$scratch"
export XDG_RUNTIME_DIR="$scratch"
export TAMSEL_PRIVATE_SESSION_BUS=1
unset DBUS_SESSION_BUS_ADDRESS

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
