#!/usr/bin/env bash
# The lint check; exits non-zero on any finding.
#   format: every C++ source (scripts/sources.sh) as clang-format would write it (.clang-format).
#     Until the tree has been formatted once (the file .clang-format-applied marks that), this
#     part is skipped with a note.
#   tidy: clang-tidy (.clang-tidy) on every source file of the project in the compile database
#     of the plain build (build/compile_commands.json, or $ZARNIK_BUILD_DIR's), plus the fuzz
#     targets from the sanitizer build's database when there is one ($ZARNIK_ASAN_BUILD_DIR,
#     <plain build directory>-asan): only a clang build compiles them.
# Both run in parallel over the files. Findings are printed with their file and line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNIK_BUILD_DIR:-$root/build}
asan=${ZARNIK_ASAN_BUILD_DIR:-$build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
cd "$root"
source scripts/sources.sh
failed=0

if [ -f .clang-format-applied ]; then
  if project_sources | xargs -0 -r -n 16 -P "$jobs" clang-format --dry-run --Werror --style=file; then
    echo "format: every file as .clang-format writes it"
  else
    echo "format: the files above differ from .clang-format (bash scripts/format.sh rewrites them)"
    failed=1
  fi
else
  echo "format: skipped, the tree has not been formatted yet (no .clang-format-applied;"
  echo "        bash scripts/format.sh formats it, then create that file)"
fi

if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; build first (bash scripts/build.sh)"
  exit 1
fi
out=$(mktemp -d -t zarnik-lint.XXXXXX)
trap 'rm -rf "$out"' EXIT
# Each file once (the tests' shared support files are compiled into many tests, and clang-tidy
# would check a file once for every entry of it): a database of one entry a file for each build,
# and one line per file, <database folder> TAB <file>.
python3 - "$root" "$build" "$asan" "$out" >"$out/files" <<'PY'
import json, os, sys
root, plain, asan, out = sys.argv[1:5]
folders = ("src", "server", "tests", "bench", "fuzz", "tools")
seen = set()
for name, db, only in (("plain", plain, None), ("asan", asan, "fuzz")):
    path = os.path.join(db, "compile_commands.json")
    if not os.path.isfile(path):
        continue
    kept = []
    for entry in json.load(open(path)):
        f = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        top = os.path.relpath(f, root).split(os.sep)[0]
        if top not in folders or (only and top != only) or f in seen:
            continue
        seen.add(f)
        kept.append(entry)
        print(os.path.join(out, name) + "\t" + f)
    os.makedirs(os.path.join(out, name))
    json.dump(kept, open(os.path.join(out, name, "compile_commands.json"), "w"))
PY
count=$(wc -l <"$out/files")
if ! grep -q "$root/fuzz/" "$out/files"; then
  echo "tidy: the fuzz targets are not checked (no sanitizer build in $asan with them)"
fi
tidy_one() { # tidy_one <database folder> <file>; its output goes to a log of its own
  local log
  log="$out/$(echo "$2" | md5sum | cut -c1-16).log"
  clang-tidy -p "$1" --quiet --warnings-as-errors='*' \
             --header-filter="^$root/(src|server|tests|bench|fuzz|tools)/" "$2" >"$log" 2>&1 ||
    echo "$log" >>"$out/failed"
}
export -f tidy_one
export root out
started=$SECONDS
tr '\t\n' '\0\0' <"$out/files" | xargs -0 -r -n 2 -P "$jobs" bash -c 'tidy_one "$0" "$1"'
if [ -s "$out/failed" ]; then
  # A finding in a header shows once for each file that includes it: each is printed once.
  findings=$(xargs cat <"$out/failed" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u)
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings"
  else
    xargs tail -n 20 <"$out/failed" | head -60   # clang-tidy itself failed
  fi
  echo "tidy: $(printf '%s\n' "$findings" | grep -c .) findings, $(wc -l <"$out/failed") of $count files fail ($((SECONDS - started)) s)"
  failed=1
else
  echo "tidy: no finding in $count files ($((SECONDS - started)) s)"
fi
exit $failed
