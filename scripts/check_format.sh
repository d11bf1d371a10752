#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted as .clang-format says.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(find src tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "check_format: run clang-format -i on the files above" >&2
    exit 1
fi
echo "check_format: ${#files[@]} files formatted"
