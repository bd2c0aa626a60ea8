#!/usr/bin/env bash
# One Tessaron per session, under wine: a window of another program titled
# "Tessaron" is not taken for the running tool, and of two starts at the
# same moment exactly one runs. What ran is read from the tool's log.
# Usage: single.sh <Tessaron.exe> <wintext.exe>
set -uo pipefail
tool="$1"
wintext="$2"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/tool-single"
rm -rf "$work"
mkdir -p "$work/app"
cp "$tool" "$work/app/Tessaron.exe"
started_all=$SECONDS

start_tool() {
  wine "$work/app/Tessaron.exe" "$@" >"$work/tool.out" 2>"$work/tool.err" </dev/null &
}
tool_gone() { says 0 exists Tessaron; }
tool_log() { cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log 2>/dev/null | tr -d '\r'; }
clear_tool_log() { rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log; }
# first_starts_are <n> / second_starts_are <n>: the log holds that many of each.
first_starts_are() { test "$(tool_log | grep -c ' start "')" -eq "$1"; }
second_starts_are() { test "$(tool_log | grep -c ' second start')" -eq "$1"; }

# ---- another program's window titled "Tessaron" is not the tool --------------------
clear_tool_log
wine "$wintext" keep-window Tessaron 15 >"$work/decoy.out" 2>/dev/null </dev/null &
decoy=$!
expect "a window of another program is titled Tessaron" within 20 says 1 exists Tessaron
start_tool -s
expect "the tool starts beside it" within 30 first_starts_are 1
expect "... not taking it for a running tool" second_starts_are 0
wait "$decoy"
act post Tessaron selfclose
expect "the tool ends on the close message" within 20 tool_gone

# ---- two starts at the same moment: one runs ----------------------------------------
clear_tool_log
wine "$work/app/Tessaron.exe" -s >"$work/race1.out" 2>&1 </dev/null &
wine "$work/app/Tessaron.exe" -s >"$work/race2.out" 2>&1 </dev/null &
expect "the other of two simultaneous starts shows the first and ends" within 30 second_starts_are 1
expect "... and exactly one runs" within 10 first_starts_are 1
sleep 2
expect "... and stays the only one" first_starts_are 1
act post Tessaron selfclose
expect "the tool ends on the close message" within 20 tool_gone

echo "wine_tool_single took $((SECONDS - started_all)) s"
smoke_summary
