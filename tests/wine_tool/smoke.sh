#!/usr/bin/env bash
# The real Tessaron.exe under wine with no frame attached: the start in the
# tray and shown, the single instance, the obsolete Run values, the launcher
# window it closes, the registered close message, the status line, the
# buttons and the multi-touch dialog. Controls are read by id through
# wintext.exe.
# Usage: smoke.sh <Tessaron.exe> <wintext.exe>
set -uo pipefail
tool="$1"
wintext="$2"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/tool"
rm -rf "$work"
mkdir -p "$work/app"
cp "$tool" "$work/app/Tessaron.exe"
started_all=$SECONDS

run='Software\Microsoft\Windows\CurrentVersion\Run'
reg_() { wine_quiet "$work/reg" reg "$@"; }
start_tool() {
  wine "$work/app/Tessaron.exe" "$@" >"$work/tool.out" 2>"$work/tool.err" </dev/null &
}
tool_gone() { says 0 exists Tessaron; }

# A fresh registry: the other tests of this prefix leave values of the tool's key.
reg_ delete 'HKCU\Software\Velmira' /f

# A tool an earlier test of this prefix started may still be ending: a start
# now would hand over to it and end.
expect "no tool of an earlier test is left" within 30 says 0 exists Tessaron

# ---- a start in the tray --------------------------------------------------------
reg_ add "HKCU\\$run" /v "Velmira Service.exe" /d "x" /f
reg_ add "HKCU\\$run" /v "Velmira Tool Menu.exe" /d "x" /f
reg_ add "HKCU\\$run" /v "Kept" /d "x" /f
wine "$wintext" keep-window Brimlet 40 >"$work/keeper.out" 2>/dev/null </dev/null &
keeper=$!
expect "the stand-in launcher window is up" within 20 says 1 exists Brimlet
start_tool -s
expect "-s: the tool's window exists" within 30 says 1 exists Tessaron
sleep 1
expect "-s: the dialog stays hidden" says 0 visible Tessaron
expect "the obsolete Run value 'Velmira Service.exe' is deleted" bash -c "! wine reg query 'HKCU\\$run' /v 'Velmira Service.exe' >/dev/null 2>&1"
expect "the obsolete Run value 'Velmira Tool Menu.exe' is deleted" bash -c "! wine reg query 'HKCU\\$run' /v 'Velmira Tool Menu.exe' >/dev/null 2>&1"
expect "other Run values stay" bash -c "wine reg query 'HKCU\\$run' /v Kept >/dev/null 2>&1"
reg_ delete "HKCU\\$run" /v Kept /f
wait "$keeper"
expect "the tool closed the window titled Brimlet" grep -q '^closed' <(tr -d '\r' <"$work/keeper.out")

# ---- a second start shows the first and ends ---------------------------------------
# The second start finds the first by its window title and asks it to show
# itself (a sent message: handled before the second one ends), then logs that.
# Each step is waited for on its own condition, so a slow start under load
# reads as slow, and a failure says which step it was.
second_starts_logged() {
  cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log 2>/dev/null | tr -d '\r' |
    grep -c 'second start, shown the running instance'
}
second_start_logged() { [ "$(second_starts_logged)" -gt "$logged_before" ]; }
expect "only the first instance's window is titled Tessaron" says 1 count Tessaron
logged_before="$(second_starts_logged)"
t0=$SECONDS
second_rc=0
timeout 90 wine "$work/app/Tessaron.exe" -n >"$work/second.out" 2>"$work/second.err" </dev/null || second_rc=$?
echo "the second start ended after $((SECONDS - t0)) s with exit code $second_rc"
expect "the second start ends by itself with 0" test "$second_rc" -eq 0
expect "it found the running instance and asked it to show itself" within 30 second_start_logged
expect "the second start shows the first instance" within 10 says 1 visible Tessaron
# What both starts logged around it (a show request the second start could
# not deliver is logged as a failed SendMessageTimeoutW).
cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log 2>/dev/null | tr -d '\r' | tail -n 4 |
  sed 's/^/tool log: /'
expect "... and started no window of its own" says 1 count Tessaron

# ---- no frame: the status line and the buttons -------------------------------------
expect "status \"未链接设备\"" says "未链接设备" text Tessaron 1004
for id in 1000 1001 1002 1037; do
  expect "button $id is disabled without a frame" says 0 enabled Tessaron "$id"
done
expect "the title reads \"触摸服务程序\"" says "触摸服务程序" text Tessaron 1026

# ---- the multi-touch dialog ----------------------------------------------------------
expect "the multi-touch dialog exists hidden" says 0 visible "多点触控"
act click Tessaron 1002
expect "button 1002 opens the multi-touch dialog" within 10 says 1 visible "多点触控"
expect "it offers multi-touch on Windows 7" says "在Win7/8中，您可以使用多点操作，手势识别，和平滑的触摸轨迹，我们建议您启用此功能。" text "多点触控" 1006
expect "a fresh registry shows multi-touch unticked" says 0 checked "多点触控" 1030
act click "多点触控" 1033
expect "its cancel button hides it again" within 10 says 0 visible "多点触控"
act click Tessaron 1002
expect "shown again" within 10 says 1 visible "多点触控"
act post "多点触控" 0x0100 27 1  # WM_KEYDOWN VK_ESCAPE
expect "Esc hides the modeless multi-touch dialog" within 10 says 0 visible "多点触控"

# ---- the version dialog, from the version link ---------------------------------------
expect "the version link is a SysLink (the manifest's common controls 6)" \
  bash -c "wine '$wintext' text Tessaron 1031 2>/dev/null </dev/null | tr -d '\r' | grep -q '服务程序版本: 2.1.5.8'"
act mouse-click Tessaron 1031
expect "a click on the version link shows the version dialog" within 10 says 1 visible "服务程序版本信息"
expect "no frame: firmware 0.0.0.0" says "固件版本: 0.0.0.0" text "服务程序版本信息" 1032
expect "no frame: the serial line shows zeros" says "产品序列号: 00000000 - 000000" text "服务程序版本信息" 1034
expect "no frame: the batch line reads UNK" says "产品批号: UNK - 000000000" text "服务程序版本信息" 1035
expect "the program's version line" says "服务程序版本: 2.1.5.8" text "服务程序版本信息" 1006
act click "服务程序版本信息" 1
expect "its OK button hides it" within 10 says 0 visible "服务程序版本信息"
act mouse-click Tessaron 1031
expect "shown again" within 10 says 1 visible "服务程序版本信息"
act post "服务程序版本信息" 0x0100 13 1  # WM_KEYDOWN VK_RETURN
expect "Enter closes the modeless version dialog (its OK)" within 10 says 0 visible "服务程序版本信息"

# ---- hiding and showing: Esc, the tray icon's callback, the tray menu -------------------
act post Tessaron 0x0111 2 0  # WM_COMMAND IDCANCEL, as Esc sends it
expect "Esc hides the dialog into the tray" within 10 says 0 visible Tessaron
expect "... and the program keeps running" says 1 exists Tessaron
act post Tessaron 1124 0 515
sleep 1
expect "a double click reported for another icon id is ignored" says 0 visible Tessaron
act post Tessaron 1124 128 515
expect "a double click on the tray icon (id 128) shows the dialog" within 10 says 1 visible Tessaron
act post Tessaron 0x0111 2 0  # WM_COMMAND IDCANCEL, as Esc sends it
expect "Esc hides it again" within 10 says 0 visible Tessaron
act post Tessaron 0x0111 1125 0
expect "the tray menu's \"显示\" (1125) shows it" within 10 says 1 visible Tessaron

# ---- the registered message ends the tool ---------------------------------------------
act post Tessaron selfclose
expect "the registered close message ends the tool" within 20 tool_gone

# ---- the tray menu's "退出" ends the tool -------------------------------------------------
start_tool -s
expect "-s again: the tool's window exists" within 30 says 1 exists Tessaron
act post Tessaron 0x0111 1126 0
expect "the tray menu's \"退出\" (1126) ends the tool" within 20 tool_gone
expect "the log shows the orderly end" bash -c "cat \"\$WINEPREFIX\"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log | tr -d '\r' | tail -n 1 | grep -q ' end\$'"

# ---- a full log moves aside -------------------------------------------------------------
logdir="$(dirname "$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log)")"
head -c 300000 /dev/zero | tr '\0' 'x' >"$logdir/tessaron.log"

# ---- a start with -n ---------------------------------------------------------------------
start_tool -n
expect "-n: the dialog shows" within 30 says 1 visible Tessaron
act post Tessaron selfclose
expect "... and ends on the close message" within 20 tool_gone
expect "a log past 256 KB moved to tessaron.log.old" test "$(stat -c %s "$logdir/tessaron.log.old" 2>/dev/null || echo 0)" -ge 262144
expect "... and a new one began" test "$(stat -c %s "$logdir/tessaron.log")" -lt 4096

echo "wine_tool took $((SECONDS - started_all)) s"
smoke_summary
