#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNIK_BUILD_DIR:-$root/build}
bash "$root/scripts/deps.sh" --test
bash "$root/scripts/build.sh"
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
