#!/usr/bin/env bash
# Checks the folder rule (scripts/folder_cycles.py), builds Tamsel with its tests and runs every
# test through ctest, then replays each fuzz target's seed corpus (scripts/fuzz_seeds.sh; a
# compiler launcher given here is used there too).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMSEL_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
# The folder rule first: it takes a second, the build many minutes.
python3 "$root/scripts/folder_cycles.py" "$root/src"
bash "$root/scripts/build.sh" -DBUILD_TESTING=ON "$@"
bash "$root/scripts/check_format.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
launchers=()
for argument in "$@"; do
  case "$argument" in -DCMAKE_*_COMPILER_LAUNCHER=*) launchers+=("$argument") ;; esac
done
bash "$root/scripts/fuzz_seeds.sh" "${launchers[@]}"
