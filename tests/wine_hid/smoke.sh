#!/usr/bin/env bash
# The real HID search under wine: it walks wine's own virtual HID devices,
# finds nothing of ours, and a read on the link that stayed closed fails;
# the calls that failed are in the log with their names and codes.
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
# The read's start, its wait and its cancel must tell one story: pending (997)
# and timed out on a silent device means cancelled with nothing delivered;
# pending and signalled means a report was delivered; done at once (0) means
# delivered without a wait; refused at once (any other code) means nothing.
read_story() {
  case "$1" in
    "997 timed-out 0" | "997 waited 1" | "0 - 1") return 0 ;;
    997\ * | 0\ *) return 1 ;;
    *" - 0") return 0 ;;
    *) return 1 ;;
  esac
}
port_read="$(sed -n 's/^port-read //p' <<<"$out")"
echo "the read on $(sed -n 's/^port //p' <<<"$out"): ${port_read:-none}"
expect "one of wine's devices opens for reading" grep -q '^port ' <<<"$out"
expect "its read's start, wait and cancel agree (got: ${port_read:-none})" read_story "$port_read"
expect "the closed port refuses a new read with ERROR_INVALID_HANDLE" has "port-read-closed 6"

# Every call of the link that failed is in the log with its name and code.
expect "the port on a missing path opens nothing" has "missing-open 000"
has_text() { grep -Fqx -- "$1" <<<"$out"; }
for handle in attributes read write; do
  expect "the log names the $handle handle's CreateFileW with error 2" \
    has_text "log CreateFileW ($handle) \\\\?\\hid#no_such_frame#0#{4d1e55b2-f16f-11cf-88cb-001111000030} failed: error 2"
done
# Wine's devices refuse our report, at once or in the completion the close waits for.
if has "port-write no"; then
  write_line='^log WriteFile failed: error [1-9][0-9]*$'
else
  write_line='^log WriteFile \(completion\)(: [0-9]+ of 64 bytes written| failed: error [1-9][0-9]*)$'
fi
expect "the refused write is logged with its code" grep -Eq "$write_line" <<<"$out"
smoke_summary
