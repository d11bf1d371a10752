#!/usr/bin/env bash
# Runs a command with the system's certificate folder (/etc/ssl/certs) replaced, for that command
# alone, by an empty folder that it fills (TAMSEL_TEST_CA_STORE names it): a test's own CA is then
# trusted the way a user's private CA is, through the system's store, and nothing on the machine
# changes. Uses a private user and mount namespace (unshare, from util-linux).
#
#   with_private_ca_store.sh <command> [arguments...]
set -euo pipefail

if [ "${1:-}" != "--inside-namespace" ]; then
    if ! command -v unshare >/dev/null 2>&1; then
        echo "with_private_ca_store.sh: unshare is missing (install util-linux)." >&2
        exit 1
    fi
    if [ $# -eq 0 ]; then
        echo "with_private_ca_store.sh: no command given" >&2
        exit 2
    fi
    scratch="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-ca-store.XXXXXX")"
    trap 'rm -rf "$scratch"' EXIT
    status=0
    TAMSEL_TEST_CA_STORE="$scratch" unshare --user --map-root-user --mount \
        bash "$0" --inside-namespace "$@" || status=$?
    exit "$status"
fi

shift # --inside-namespace
if ! mount --bind "$TAMSEL_TEST_CA_STORE" /etc/ssl/certs; then
    echo "with_private_ca_store.sh: cannot replace /etc/ssl/certs in a private namespace" \
        "(unprivileged user namespaces are needed)" >&2
    exit 1
fi
exec "$@"
