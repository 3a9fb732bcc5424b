#!/usr/bin/env bash
# Formats every C++ source of the project in place (.clang-format): src, server, tests, bench,
# fuzz and tools. scripts/lint.sh checks the same files without changing them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cd "$root"
source scripts/sources.sh
project_sources | xargs -0 -r -n 16 -P "$jobs" clang-format -i --style=file
