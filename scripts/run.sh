#!/usr/bin/env bash
# Builds Tamsel and starts it. Build settings may be given as cmake options, e.g.
#   scripts/run.sh -DTAMSEL_FLAVOUR=chat -DTAMSEL_BRAND=skervane
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMSEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" "$@"
exec "$build/tamsel"
