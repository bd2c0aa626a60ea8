#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
#
# Each stage runs even when an earlier one failed, so one failing test never
# hides the results of the rest (the Windows part above all); the summary at
# the end lists every stage with its time, and the exit status is non-zero
# when any stage failed.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
jobs=$(nproc)
logs="$top/build/test-logs"

bash scripts/deps.sh || { echo "test.sh: installing the build dependencies failed" >&2; exit 1; }
deps_took=$SECONDS
mkdir -p "$logs"

# Rebuilds of the same sources (the checking builds, a second clone) come from
# ccache where it is installed; nothing needs it.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi

results=()
run_started=$SECONDS
failed=0
tests_passed=0
tests_failed=0

# stage NAME COMMAND...: runs one stage, records its outcome and duration.
stage() {
  local name="$1"
  shift
  echo
  echo "==== $name ===="
  local started=$SECONDS rc
  "$@"
  rc=$?
  local took=$((SECONDS - started))
  if [ $rc -eq 0 ]; then
    results+=("ok      ${took}s  $name")
  else
    results+=("FAILED  ${took}s  $name (exit $rc)")
    failed=1
  fi
  return 0
}

# run_ctest LOG ARGS...: CTest with its output kept, so the totals can be added up.
run_ctest() {
  local log="$1"
  shift
  ctest "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -n "$line" ]; then
    local bad all
    bad="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    all="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    tests_failed=$((tests_failed + bad))
    tests_passed=$((tests_passed + all - bad))
  fi
  return "$rc"
}

# The ten slowest tests of every CTest run above, from CTest's own timing
# ("  12/130 Test  #40: name ....   Passed   3.21 sec"), with their tree.
slowest_tests() {
  local tree log
  for tree in plain asan tsan windows; do
    log="$logs/$tree.log"
    [ -f "$log" ] || continue
    sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) [ .*]*([A-Za-z*][^0-9]*[^ ]) +([0-9.]+) sec$/\3 \1 (\2)/p' "$log" |
      sed "s/^\([0-9.]*\) /\1 $tree: /"
  done | sort -rn -k1,1 | head -n 10 | awk '{ printf "%8.2f s  %s\n", $1, substr($0, index($0, " ") + 1) }'
}

# Each test is built once. The plain tree (build/) holds the programs and what
# must run or be measured without instrumentation: the kernel rig, the install
# checks and the benchmarks (built as a check, not run); the test folders of
# tests/ go to the ASan+UBSan tree below, which runs the native suite.
native_configure() { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_UNIT_TESTS=OFF; }
native_build() { cmake --build build -j "$jobs"; }
native_tests() { run_ctest "$logs/plain.log" --test-dir build --output-on-failure -j "$jobs"; }

# The kernel rig's verdict line and figures (accelerator, boot, latencies),
# which CTest keeps to itself when the test passes.
rig_figures() {
  local dir="$top/build/rig/work"
  if [ -f "$dir/figures.txt" ]; then
    cat "$dir/figures.txt"
  else
    echo "(the kernel rig left no figures: see the rig.real-kernel output above)"
  fi
}

# The Windows programs: cross-built with mingw-w64, then smoke-tested as real
# .exe files under wine, side by side: each test takes a slot of its own (a
# private Xvfb, wine server and prefix, kept in build-win/wine/slot<N>,
# created on the first run, reused after). Their portable logic was tested above.
windows_configure() {
  cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
}
windows_build() { cmake --build build-win -j "$jobs"; }
windows_tests() { run_ctest "$logs/windows.log" --test-dir build-win --output-on-failure -j "$jobs"; }
# The wine rig (tests/wine_rig, run by the Windows stage above with the plain
# tree's frame gadget): its checks and figures, which CTest keeps to itself
# when the test passes.
wine_rig_figures() {
  local f="$top/build-win/tests/wine_rig/work/verdict.txt"
  if [ -f "$f" ]; then
    grep -E '^(FIGURE|set-up|[0-9]+ checks)' "$f"
  else
    echo "(the wine rig left no verdict: see the wine_rig.real-kernel output above)"
  fi
}

# Checking builds, each in its own directory: the whole native suite under
# AddressSanitizer + UndefinedBehaviorSanitizer; the fuzz targets briefly on
# their seed corpora.
asan_configure() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_SANITIZE=address,undefined
}
asan_build() { cmake --build build-asan -j "$jobs"; }
asan_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$logs/asan.log" --test-dir build-asan --output-on-failure -j "$jobs"
}
fuzz_runs() { bash scripts/fuzz.sh 20; }

# ThreadSanitizer over the tests labelled threads; only their targets are
# built (a new target with that label belongs in the list: its tests would
# show as not run). Any report fails the test that made it (exitcode); the
# suppressions name only Qt's own libraries, uninstrumented in the distribution.
tsan_targets=(link_tests linux_mainwindow_tests unplug_matrix_tests)
tsan_configure() {
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARON_SANITIZE=thread
}
tsan_build() { cmake --build build-tsan -j "$jobs" --target "${tsan_targets[@]}"; }
tsan_tests() {
  TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$top/scripts/tsan-qt.supp" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^threads$' --no-tests=error 2>&1 |
    tee "$logs/tsan.log"
  return "${PIPESTATUS[0]}"
}

stage "plain: configure" native_configure
stage "plain: build (programs, rig, install checks, benchmarks)" native_build
stage "plain: rig and install checks (CTest)" native_tests
stage "kernel rig figures" rig_figures
stage "asan+ubsan: configure" asan_configure
stage "asan+ubsan: build" asan_build
stage "asan+ubsan: native suite (CTest)" asan_tests
stage "fuzz: seed corpora, 20 s each" fuzz_runs
stage "tsan: configure" tsan_configure
stage "tsan: build (threaded tests)" tsan_build
stage "tsan: threaded tests" tsan_tests
if [ -f cmake/mingw-w64-x86_64.cmake ]; then
  stage "windows: configure" windows_configure
  stage "windows: build" windows_build
  stage "windows: tests under wine (CTest)" windows_tests
  stage "wine rig figures" wine_rig_figures
fi

echo
echo "==== slowest tests ===="
slowest_tests
echo
echo "==== summary ===="
printf '%s\n' "${results[@]}"
echo "packages (deps.sh): ${deps_took}s; all stages: $((SECONDS - run_started))s; in all: ${SECONDS}s"
echo "total: $tests_passed passed, $tests_failed failed"
exit $failed
