#!/usr/bin/env bash
# The calibration screen and the settings dialog from the real Tessaron.exe
# under wine, with no frame attached: the settings dialog shows its error box
# once and closes; the calibration screen opens full-screen and closes by
# itself, since its frame is gone. Controls are read with wintext.exe; the
# screen's geometry and the message box with tessaron_ui_probe.
# The probe's waits for a window that must come (or go) are a minute (half a
# minute to go): they cost nothing when it does, and on a busy machine a new
# window has taken more than 15 s. Checks that something does not happen keep
# their short settle times.
# Usage: tool.sh <Tessaron.exe> <wintext.exe> <ui_probe.exe>
set -uo pipefail
tool="$1"
wintext="$2"
probe="$3"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/tool-calset"
rm -rf "$work"
mkdir -p "$work/app"
cp "$tool" "$work/app/Tessaron.exe"
started=$SECONDS

ui() { wine "$probe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
service='HKCU\Software\Velmira\Service'
smo_en() { wine reg query "$service" /v smo_en 2>/dev/null | tr -d '\r' | awk '$1 == "smo_en" { print $3 }'; }
smo_en_is() { [ "$(smo_en)" = "$1" ]; }

# Single-touch mode, so that on wine's Windows 7 "设置" opens the tool's own dialog.
wine reg add "$service" /v smo_en /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine "$work/app/Tessaron.exe" -n >"$work/tool.out" 2>"$work/tool.err" </dev/null &
expect "the tool shows its dialog" within 30 says 1 visible Tessaron

# ---- settings without a frame: the error box, once --------------------------------
act click Tessaron 1001
clicked=$SECONDS
out="$(ui box 服务程序设置 发生意外的错误，我们建议您重新插入该设备。 60000 click . 1 sleep 1500 \
  box 服务程序设置 发生意外的错误 0)"
echo "$out"
if [ "$(sed -n 1p <<<"$out")" = "box 1" ]; then
  echo "the error box was up within $((SECONDS - clicked)) s of the click"
else
  # What was on the screen instead, and whether 设置 could have taken the
  # other way (Windows' own pen settings, when smo_en is not 1).
  echo "no error box after $((SECONDS - clicked)) s; smo_en is '$(smo_en)'; the windows up:"
  ui windows | sed 's/^/  /'
fi
expect "设置 opens the settings dialog, which reports the missing frame" test "$(sed -n 1p <<<"$out")" = "box 1"
expect "the box comes only once" test "$(sed -n 2p <<<"$out")" = "box 0"
expect "the settings dialog has closed" within 10 says 0 visible 服务程序设置
expect "the tool goes on" says 1 visible Tessaron

# ---- calibration without a frame: full-screen, then closed by its first tick -------
out="$(ui click Tessaron 1000 wait 触摸校准 60000 gone 触摸校准 30000 screen)"
echo "$out"
size="$(sed -n 's/^screen //p' <<<"$out")"
expect "校准 opens the screen full-screen without a caption" \
  grep -q "^window 触摸校准 0 0 ${size// / } caption=0 layered=1" <<<"$out"
expect "without a frame it closes by itself" grep -qx "gone 触摸校准 1" <<<"$out"
expect "no result dialog" says 0 visible 触摸校准设置
expect "single-touch mode is back after the screen" within 10 smo_en_is 0x1
expect "the tool goes on" says 1 visible Tessaron

act post Tessaron selfclose
expect "the tool ends on the close message" within 20 says 0 exists Tessaron
echo "wine_tool_calset took $((SECONDS - started)) s"
smoke_summary
