#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz/, with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs each one on its
# seed corpus in fuzz/corpus/<target>/.
#   bash scripts/fuzz.sh                        20 s per target (what CI runs)
#   bash scripts/fuzz.sh 3600                   an hour per target
#   bash scripts/fuzz.sh 3600 fuzz_uevent       one target
# New inputs go to build-fuzz/corpus/<target>/, never into the seeds; a crash
# leaves its input in build-fuzz/crashes/ and fails the run. Worth keeping
# for the seeds: a small input that reaches something new (copy it by hand).
# FUZZ_STEP=build or FUZZ_STEP=run does only that half (CI builds the targets
# in its build lane and runs them in its test lane).
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
seconds="${1:-20}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_report_decoders fuzz_uevent fuzz_settings_reader fuzz_instance_message)
out="$top/build-fuzz"

step="${FUZZ_STEP:-all}"
if [ "$step" != run ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTESSARON_FUZZ=ON -DTESSARON_SANITIZE=address,undefined >/dev/null || exit 1
  cmake --build "$out" -j "$(nproc)" --target fuzz_all || exit 1
  [ "$step" = build ] && exit 0
fi

# The targets run side by side, one per core: each one is a single process
# running for its fixed time.
parallel="$(nproc)"
mkdir -p "$out/crashes"
run_target() {
  local t="$1" log="$out/$1.log" started=$SECONDS rc runs
  mkdir -p "$out/corpus/$t"
  "$out/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" \
    "$out/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')"
  if [ $rc -eq 0 ]; then
    echo "fuzz: $t: ${runs:-?} runs in $((SECONDS - started))s, no crash" >"$log.verdict"
  else
    {
      echo "fuzz: $t: FAILED (exit $rc) after ${runs:-?} runs; input in $out/crashes/, log $log"
      tail -n 40 "$log"
    } >"$log.verdict"
  fi
  return $rc
}

for t in "${targets[@]}"; do
  rm -f "$out/$t.log.verdict"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n; done
  run_target "$t" &
done
wait
failed=0
for t in "${targets[@]}"; do
  if [ -f "$out/$t.log.verdict" ]; then cat "$out/$t.log.verdict"; else echo "fuzz: $t: FAILED (no verdict)"; failed=1; fi
  grep -q '^fuzz: [^ ]*: FAILED' "$out/$t.log.verdict" 2>/dev/null && failed=1
done
exit $failed
