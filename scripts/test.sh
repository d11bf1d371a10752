#!/usr/bin/env bash
# Builds Tamsel with its tests and runs every test through ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMSEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" -DBUILD_TESTING=ON "$@"
bash "$root/scripts/check_format.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
