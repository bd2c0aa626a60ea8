#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest.
#
# Each stage runs even when an earlier one failed, so one failing test never
# hides the results of the rest (the Windows part above all); the summary at
# the end lists every stage with its time, and the exit status is non-zero
# when any stage failed.
#
# The stages run in three lanes side by side: the builds one after another
# in one; the rigs, install checks and wine tests in another, each tree's as
# soon as it is built; and the sanitizer suites in the third, as soon as their
# trees are built (tests mostly wait on timers, wine and qemu, which leaves
# room for the compiler); the fuzz runs, last, follow their build in the
# build lane. Each stage's output goes to a log of its own and is printed
# whole when the stage ends.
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
  # The test folders compile against precompiled headers, and ccache takes a
  # compile that uses one only when told that the header's macros and time
  # stamps do not matter (the .gch is always newer than the clone): without
  # this every test file of a checking tree was compiled again.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi

run_started=$(date +%s)
state="$logs/stages"
rm -rf "$state"
mkdir -p "$state"

# stage LANE KEY NAME COMMAND...: runs one stage in a subshell with its output
# in $state/KEY.log; records its lane, start and end (seconds into the run),
# exit status and CPU time (user+sys of what it waited for) in $state/KEY.done,
# then prints its output whole, one stage at a time.
stage() {
  local lane="$1" key="$2" name="$3"
  shift 3
  local started ended rc
  started=$(($(date +%s) - run_started))
  echo "---- ${started}s: $name started ($lane lane)"
  (
    "$@"
    rc=$?
    # The second line of `times`: the user and system time of the children
    # (not in a pipe: a pipe's subshell has no children of its own yet).
    times >"$state/$key.cpu"
    exit $rc
  ) >"$state/$key.log" 2>&1 </dev/null
  rc=$?
  ended=$(($(date +%s) - run_started))
  local cpu
  cpu="$(awk 'NR == 2 { n = split($0, f, " "); t = 0
                for (i = 1; i <= n; i++) { split(f[i], p, "m"); t += p[1] * 60 + p[2] }
                printf "%d", t + 0.5 }' "$state/$key.cpu" 2>/dev/null)"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$started" "$ended" "$rc" "$lane" "${cpu:-?}" "$name" >"$state/$key.done"
  {
    flock 9
    echo
    echo "==== $name ($lane lane, ${started}s to ${ended}s, exit $rc) ===="
    cat "$state/$key.log"
  } 9>"$state/print.lock"
  return 0
}

# after KEY: waits until the stage KEY of the build lane has ended (whatever
# its outcome: the tests still run, and say what is missing).
after() {
  while [ ! -f "$state/$1.done" ]; do
    kill -0 "$build_lane" 2>/dev/null || { [ -f "$state/$1.done" ] && return 0; echo "test.sh: the build lane ended before $1" >&2; return 1; }
    sleep 1
  done
}

# run_ctest LOG ARGS...: CTest with its output kept, so the totals can be added up.
run_ctest() {
  local log="$1"
  shift
  ctest "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# The passed and failed tests of the CTest logs (the TSan stage runs tests
# counted in the ASan+UBSan tree already).
test_totals() {
  local passed=0 bad=0 tree line b a
  for tree in plain asan windows; do
    [ -f "$logs/$tree.log" ] || continue
    line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/$tree.log" | tail -n 1)"
    [ -n "$line" ] || continue
    b="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    a="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    bad=$((bad + b))
    passed=$((passed + a - b))
  done
  echo "total: $passed passed, $bad failed"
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
fuzz_build() { FUZZ_STEP=build bash scripts/fuzz.sh; }
fuzz_runs() { FUZZ_STEP=run bash scripts/fuzz.sh 20; }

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

rm -f "$logs"/{plain,asan,tsan,windows}.log
have_windows=0
[ -f cmake/mingw-w64-x86_64.cmake ] && have_windows=1

# The build lane. The Windows build comes early: its wine tests are the
# longest test stage, and they run beside the ASan+UBSan build.
(
  stage build plain-configure "plain: configure" native_configure
  stage build plain-build "plain: build (programs, rig, install checks, benchmarks)" native_build
  if [ $have_windows -eq 1 ]; then
    stage build windows-configure "windows: configure" windows_configure
    stage build windows-build "windows: build" windows_build
  fi
  stage build asan-configure "asan+ubsan: configure" asan_configure
  stage build asan-build "asan+ubsan: build" asan_build
  stage build tsan-configure "tsan: configure" tsan_configure
  stage build tsan-build "tsan: build (threaded tests)" tsan_build
  stage build fuzz-build "fuzz: build (clang)" fuzz_build
  # The fuzz runs need no rig and keep both cores busy: here they overlap the
  # last tests of the other lane instead of running after them.
  stage build fuzz-runs "fuzz: seed corpora, 20 s each" fuzz_runs
) &
build_lane=$!

# The test lane. The kernel rig (plain tests) and the wine rig (Windows tests)
# both run qemu's software emulation, which wants both cores: this lane runs
# one stage at a time, so the two never run together.
(
  after plain-build; stage test plain-tests "plain: rig and install checks (CTest)" native_tests
  stage test rig-figures "kernel rig figures" rig_figures
  if [ $have_windows -eq 1 ]; then
    after windows-build; stage test windows-tests "windows: tests under wine (CTest)" windows_tests
    stage test wine-rig-figures "wine rig figures" wine_rig_figures
  fi
) &
test_lane=$!

# The checking lane: the native suite under ASan+UBSan as soon as its tree is
# built, then the threaded tests under TSan. Neither runs qemu, so they need
# not wait for the rigs of the test lane; most of their time is spent on
# timers, which leaves room for the builds and the wine tests beside them.
(
  after asan-build; stage check asan-tests "asan+ubsan: native suite (CTest)" asan_tests
  after tsan-build; stage check tsan-tests "tsan: threaded tests" tsan_tests
) &
check_lane=$!
wait "$build_lane" "$test_lane" "$check_lane"
run_took=$(($(date +%s) - run_started))

echo
echo "==== slowest tests ===="
slowest_tests
echo
echo "==== summary ===="
# In order of start; the lanes overlap, so the stage times add up to more
# than the run's wall time.
failed=0
stage_sum=0
cpu_sum=0
while IFS=$'\t' read -r started ended rc lane cpu name; do
  took=$((ended - started))
  stage_sum=$((stage_sum + took))
  [ "$cpu" != "?" ] && cpu_sum=$((cpu_sum + cpu))
  if [ "$rc" -eq 0 ]; then
    printf 'ok      %4ss  %-5s %4s-%4ss  cpu %4ss  %s\n' "$took" "$lane" "$started" "$ended" "$cpu" "$name"
  else
    printf 'FAILED  %4ss  %-5s %4s-%4ss  cpu %4ss  %s (exit %s)\n' "$took" "$lane" "$started" "$ended" "$cpu" "$name" "$rc"
    failed=1
  fi
done < <(cat "$state"/*.done 2>/dev/null | sort -n -k1,1)
echo "stages overlap (build, test and check lanes): stage times add up to ${stage_sum}s, CPU ${cpu_sum}s"
echo "packages (deps.sh): ${deps_took}s; all stages (wall): ${run_took}s; in all: ${SECONDS}s"
test_totals
exit $failed
