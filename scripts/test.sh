#!/usr/bin/env bash
# The test command (CI runs it too). Installs what is missing, then:
#   1. builds everything (build/) and runs the whole test suite;
#   2. builds everything again with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
#      fuzz targets included (build-asan/), and runs the whole test suite there once;
#   3. runs every fuzz target (fuzz/fuzz_*.cpp) for a short fixed time on its seeds
#      (fuzz/seeds/<name without "fuzz_">/); any finding fails the run;
#   4. runs every benchmark of the plain build once, in its short mode (bench/run --short), so
#      that none rots; their figures are printed. A benchmark that misses a target of its own
#      (exit code 2) is named in the summary as "missed target" without failing the run; one
#      that cannot run or crashes fails the step;
#   5. the lint check (scripts/lint.sh): the format of every source and clang-tidy over the
#      compile databases of both builds; any finding fails it.
# Both builds treat a compiler warning as an error (ZARNIK_WERROR). ZARNIK_QUICK=1 runs steps 1
# and 5 only. The last lines name each step, whether it passed and how long it took
# (minutes:seconds).
#
#   ZARNIK_BUILD_DIR        plain build directory (build/)
#   ZARNIK_ASAN_BUILD_DIR   sanitizer build directory (<plain build directory>-asan)
#   ZARNIK_FUZZ_SECONDS     time for each fuzz target (20)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNIK_BUILD_DIR:-$root/build}
asan=${ZARNIK_ASAN_BUILD_DIR:-$build-asan}
fuzz_seconds=${ZARNIK_FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

bash "$root/scripts/deps.sh" --test || exit 1

summary=()
failed=0
step_started=$SECONDS
start_step() { step_started=$SECONDS; }
record() { # record <exit code> <step>; the time is counted from the last start_step
  local took=$((SECONDS - step_started))
  local time
  time=$(printf '%3d:%02d' $((took / 60)) $((took % 60)))
  if [ "$1" -eq 0 ]; then summary+=("  passed  $time  $2"); else summary+=("  FAILED  $time  $2"); failed=1; fi
}
banner() { printf '\n===== %s =====\n' "$*"; }

suite() { # suite <build directory>
  (cd "$1" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

sanitizer_build() {
  cmake -S "$root" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DZARNIK_SANITIZE=ON -DZARNIK_BUILD_FUZZ=ON -DZARNIK_BUILD_BENCH=OFF -DZARNIK_WERROR=ON >/dev/null &&
    cmake --build "$asan" -j "$(nproc 2>/dev/null || echo 2)"
}

# Reports go to the log of each test; a finding ends the program with an error, so the test
# (or the fuzz target) fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0}

fuzz_one() { # fuzz_one <target> <output folder>; exit code 0 when nothing was found
  local name=$1 out=$2 seeds=()
  local short=${name#fuzz_}
  if [ -d "$root/fuzz/seeds/$short" ]; then seeds=("$root/fuzz/seeds/$short")
  elif [ -d "$root/fuzz/seeds/$name" ]; then seeds=("$root/fuzz/seeds/$name")
  else echo "$name: no seeds in fuzz/seeds/$short/, starting from an empty corpus" >"$out/$name.note"
  fi
  mkdir -p "$out/$name.corpus"
  # New inputs go to the corpus in the build directory, never into the tree.
  "$asan/bin/$name" -max_total_time="$fuzz_seconds" -timeout=30 -rss_limit_mb=2560 \
      -artifact_prefix="$out/$name." -print_final_stats=1 \
      "$out/$name.corpus" "${seeds[@]}" >"$out/$name.log" 2>&1
}

fuzz_all() {
  local out="$asan/fuzz-run" names=() name src missing=0
  rm -rf "$out" && mkdir -p "$out"
  for src in "$root"/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    if [ -x "$asan/bin/$name" ]; then names+=("$name"); else echo "$name: not built"; missing=1; fi
  done
  for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    ( fuzz_one "$name" "$out"; echo $? >"$out/$name.rc" ) &
  done
  wait
  local result=$missing rc runs
  for name in "${names[@]}"; do
    [ -f "$out/$name.note" ] && cat "$out/$name.note"
    rc=$(cat "$out/$name.rc" 2>/dev/null || echo 1)
    runs=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$out/$name.log" | tail -1)
    if [ "$rc" -eq 0 ]; then
      echo "$name: ${runs:+${runs}s, }no finding"
    else
      result=1
      echo "$name: FINDING (exit code $rc); log $out/$name.log, input $out/$name.*-*"
      grep -E 'ERROR|invariant broken|SUMMARY|runtime error' "$out/$name.log" | head -20
    fi
  done
  return "$result"
}

banner "1. Plain build and test suite ($build)"
start_step
# A build folder made by the run command is kept, with warnings now errors.
[ -f "$build/build.ninja" ] && cmake -S "$root" -B "$build" -DZARNIK_WERROR=ON >/dev/null
ZARNIK_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DZARNIK_WERROR=ON
rc=$?
record $rc "plain build ($build)"
if [ $rc -eq 0 ]; then start_step; suite "$build"; record $? "test suite, plain build ($build)"; fi

if [ "${ZARNIK_QUICK:-0}" = 1 ]; then
  summary+=("  skipped   -:--  sanitizer build, its test suite, the fuzz targets and the benchmarks (ZARNIK_QUICK=1)")
else
  banner "2. Sanitizer build, clang with ASan + UBSan ($asan)"
  start_step
  sanitizer_build
  rc=$?
  record $rc "sanitizer build ($asan)"
  if [ $rc -eq 0 ]; then
    start_step
    suite "$asan"
    record $? "test suite under ASan + UBSan ($asan)"
    banner "3. Fuzz targets, ${fuzz_seconds} s each ($asan/fuzz-run)"
    start_step
    fuzz_all
    record $? "fuzz targets under ASan + UBSan, ${fuzz_seconds} s each ($asan/fuzz-run)"
  fi
fi

if [ "${ZARNIK_QUICK:-0}" != 1 ]; then
  banner "4. Benchmarks, once each in their short mode ($build)"
  start_step
  ZARNIK_BUILD_DIR="$build" python3 "$root/bench/run" --short | tee "$build/bench-short.txt"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 2 ]; then
    # Every benchmark ran; each one below a target of its own is named, and fails nothing.
    record 0 "benchmarks, short mode (bench/run --short), some below their own targets"
    while IFS= read -r missed; do
      summary+=("  MISSED     -    target of ${missed#  } (benchmarks, short mode)")
    done < <(sed -n '/^missed target:$/,/^$/{/^  /p}' "$build/bench-short.txt")
  else
    record "$rc" "benchmarks, short mode (bench/run --short)"
  fi
fi

banner "5. Lint: clang-format and clang-tidy (.clang-format, .clang-tidy)"
start_step
ZARNIK_BUILD_DIR="$build" ZARNIK_ASAN_BUILD_DIR="$asan" bash "$root/scripts/lint.sh"
record $? "lint: clang-format, clang-tidy (scripts/lint.sh)"
[ -f "$root/.clang-format-applied" ] ||
  summary+=("  skipped   -:--  the format part of the lint check: the tree is not formatted yet (.clang-format-applied)")

banner "Итог / Summary"
printf '%s\n' "${summary[@]}"
printf '  total   %3d:%02d\n' $((SECONDS / 60)) $((SECONDS % 60))
exit $failed
