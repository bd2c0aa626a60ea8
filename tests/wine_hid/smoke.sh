#!/usr/bin/env bash
# The real HID search under wine: it walks wine's own virtual HID devices,
# finds nothing of ours, and a read on the link that stayed closed fails.
# Usage: smoke.sh <hid_probe.exe>
set -uo pipefail
probe="$1"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/hid"
mkdir -p "$work"

# Wine's devices come up with its driver host; give a fresh session a moment.
for _ in 1 2 3 4 5; do
  wine_quiet "$work/probe" "$probe"
  rc=$?
  out="$(tr -d '\r' <"$work/probe.out")"
  count=$(sed -n 's/^interfaces //p' <<<"$out")
  [ "${count:-0}" -ge 1 ] && break
  sleep 1
done
echo "$out"
has() { grep -qx -- "$1" <<<"$out"; }

expect "the probe ends normally" test "$rc" -eq 0
expect "the interface walk runs to its end" has "walk finished"
expect "wine's virtual HID devices are walked" test "${count:-0}" -ge 1
expect "none of them is taken for a frame (col03)" has "find col03 no"
expect "none of them is taken for a frame (col04)" has "find col04 no"
expect "nothing is opened" has "open col03 no"
expect "a read on the closed link fails with ERROR_INVALID_HANDLE" has "read-closed 6"
expect "awaiting on the closed link fails" has "await-closed no"
if grep -q '^port ' <<<"$out"; then
  expect "a pending read on a silent device is cancelled and the port closes" \
    grep -Eq '^port-read [0-9]+ (waited|timed-out|-) [01]$' <<<"$out"
fi
smoke_summary
