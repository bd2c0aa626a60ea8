#!/usr/bin/env bash
# The real OS services under wine: a program that is not there starts
# neither way, and each refused CreateProcessW is in the log with its code.
# Usage: smoke.sh <os_probe.exe>
set -uo pipefail
probe="$1"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/os"
mkdir -p "$work"

wine_quiet "$work/probe" "$probe"
rc=$?
out="$(tr -d '\r' <"$work/probe.out")"
echo "$out"
has() { grep -Fqx -- "$1" <<<"$out"; }
line='log CreateProcessW C:\windows\system32\no-such-program.exe failed: error 2'

expect "the probe ends normally" test "$rc" -eq 0
expect "a missing program is not started" has "start-missing no"
expect "a missing program is not run" has "run-missing no"
expect "both refusals are logged with the call and ERROR_FILE_NOT_FOUND" test "$(grep -Fxc -- "$line" <<<"$out")" -eq 2
smoke_summary
