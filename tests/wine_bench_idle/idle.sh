#!/usr/bin/env bash
# Idle cost under wine: Tessaron.exe (started in the tray, no frame) and a bare
# Win32 dialog, one after the other in the same wine session, each measured
# over the same span: CPU of the program's process and of wine's server (in %
# of one core) and their wake-ups per second (voluntary and involuntary
# context switches, from /proc/<pid>/status). "bare+ticks" is the bare dialog
# with two empty timers at the tool's tick rates.
# Usage: idle.sh <state-dir> <Tessaron.exe> <bare_dialog.exe> [seconds]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state="$1"
tool="$2"
bare="$3"
span="${4:-30}"
source "$here/../../scripts/wine-env.sh"
bash "$here/../../scripts/wine-env.sh" "$state" setup >/dev/null || exit 1
wine_env_init "$state"
work="$WINE_STATE/idle"
mkdir -p "$work"
hz=$(getconf CLK_TCK)

# Only processes of this wine session count: others may run wine on the same
# machine. A process belongs here when its environment names this prefix.
ours() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; }
# The pid of this session's process whose name starts with the program's.
pid_of() {
  local name="${1:0:15}" p
  for p in $(pgrep -u "$(id -u)"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$name" ] || continue
    ours "$p" && echo "$p" && return 0
  done
  return 1
}
server_pid() {
  local p
  for p in $(pgrep -u "$(id -u)" wineserver); do
    ours "$p" && echo "$p" && return 0
  done
  return 1
}
# cpu ticks and context switches of a pid, as "ticks switches"
sample() {
  local p="$1"
  local ticks switches
  ticks=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null) || return 1
  switches=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}' "/proc/$p/status")
  echo "$ticks $switches"
}
# The same over all threads: wake-ups are counted per thread.
sample_threads() {
  local p="$1" t ticks=0 sw=0 a b
  ticks=$(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null) || return 1
  for t in /proc/"$p"/task/*; do
    read -r a b < <(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s, 0}' "$t/status" 2>/dev/null)
    sw=$((sw + ${a:-0}))
  done
  echo "$ticks $sw"
}

measure() {
  local label="$1" exe="$2"
  shift 2
  wine "$exe" "$@" >"$work/$label.out" 2>"$work/$label.err" </dev/null &
  local starter=$!
  sleep 8  # past the start and the first ticks
  local p s
  p=$(pid_of "$(basename "$exe")") || { echo "$label: no process"; return 1; }
  s=$(server_pid) || { echo "$label: no wine server"; return 1; }
  read -r pt0 ps0 < <(sample_threads "$p")
  read -r st0 ss0 < <(sample_threads "$s")
  sleep "$span"
  read -r pt1 ps1 < <(sample_threads "$p")
  read -r st1 ss1 < <(sample_threads "$s")
  awk -v l="$label" -v span="$span" -v hz="$hz" -v pt=$((pt1 - pt0)) -v ps=$((ps1 - ps0)) \
    -v st=$((st1 - st0)) -v ss=$((ss1 - ss0)) 'BEGIN {
      printf "%-14s program %5.2f %% CPU %7.1f wake-ups/s | wineserver %5.2f %% CPU %7.1f wake-ups/s | together %5.2f %% %7.1f/s\n",
        l, 100 * pt / hz / span, ps / span, 100 * st / hz / span, ss / span, 100 * (pt + st) / hz / span, (ps + ss) / span }'
  kill -9 "$p" 2>/dev/null  # this session's own process, found above
  wait "$starter" 2>/dev/null
  sleep 2
}

wine reg delete 'HKCU\Software\Velmira' /f >/dev/null 2>&1
measure bare-dialog "$bare"
measure bare+ticks "$bare" -timers
measure Tessaron "$tool" -s
measure bare-dialog "$bare"
