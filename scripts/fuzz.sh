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
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
seconds="${1:-20}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_report_decoders fuzz_uevent fuzz_settings_reader fuzz_instance_message)
out="$top/build-fuzz"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSARON_FUZZ=ON -DTESSARON_SANITIZE=address,undefined >/dev/null || exit 1
cmake --build "$out" -j "$(nproc)" --target fuzz_all || exit 1

failed=0
mkdir -p "$out/crashes"
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  log="$out/$t.log"
  started=$SECONDS
  "$out/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" \
    "$out/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs="$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')"
  if [ $rc -eq 0 ]; then
    echo "fuzz: $t: ${runs:-?} runs in $((SECONDS - started))s, no crash"
  else
    echo "fuzz: $t: FAILED (exit $rc) after ${runs:-?} runs; input in $out/crashes/, log $log"
    tail -n 40 "$log"
    failed=1
  fi
done
exit $failed
