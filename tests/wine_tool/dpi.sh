#!/usr/bin/env bash
# The real Tessaron.exe at 96 and 144 DPI under wine (LogPixels of the
# prefix): in the main, multi-touch and version dialogs every control lies
# inside its dialog and every one-line button text fits its button.
# Usage: dpi.sh <Tessaron.exe> <wintext.exe> <ui_probe.exe>
set -uo pipefail
tool="$1"
wintext="$2"
probe="$3"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/tool-dpi"
rm -rf "$work"
mkdir -p "$work/app"
cp "$tool" "$work/app/Tessaron.exe"
started_all=$SECONDS

ui() { wine "$probe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
tool_gone() { says 0 exists Tessaron; }
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  # A new wine server reads it afresh. The running one is ended, not waited
  # out: the slot's server is persistent, and a server saves the registry
  # when it is told to end.
  wine_env_restart_server
}

for dpi in 96 144; do
  set_dpi "$dpi"
  wine "$work/app/Tessaron.exe" -n >"$work/tool.out" 2>"$work/tool.err" </dev/null &
  expect "$dpi DPI: the tool shows its dialog" within 30 says 1 visible Tessaron
  act click Tessaron 1002
  expect "$dpi DPI: the multi-touch dialog opens" within 10 says 1 visible "多点触控"
  act mouse-click Tessaron 1031
  expect "$dpi DPI: the version dialog opens" within 10 says 1 visible "服务程序版本信息"
  out="$(ui dpi fit Tessaron fit 多点触控 fit 服务程序版本信息)"
  echo "$out"
  expect "the system reports $dpi DPI" grep -qx "dpi $dpi" <<<"$out"
  expect "$dpi DPI: controls were measured" test "$(grep -c '^fit ' <<<"$out")" -ge 10
  expect "$dpi DPI: every control lies inside its dialog" bash -c "! grep -q 'inside=0' <<<\"\$1\"" _ "$out"
  expect "$dpi DPI: every one-line button text fits" bash -c "! grep -q 'text=0' <<<\"\$1\"" _ "$out"
  act post Tessaron selfclose
  expect "$dpi DPI: the tool ends" within 20 tool_gone
done
set_dpi 96

echo "wine_tool_dpi took $((SECONDS - started_all)) s"
smoke_summary
