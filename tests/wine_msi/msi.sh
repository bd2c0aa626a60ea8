#!/usr/bin/env bash
# Tessaron's installer package under wine's msiexec, in a prefix of its own
# (made fresh by "setup", removed by "cleanup"), on the display of the wine slot it runs in:
#   msi.sh STEP MSI VERSION WXS README_TEMPLATE BUILD_MSI TESSARON_EXE BRIMLET_EXE WINTEXT MSI_PROBE
# STEP is setup, cleanup, install, upgrade, uninstall or no_autostart. Every
# step but install first removes whatever an earlier step left installed.
# A log-in is played by "wineboot" without options, which runs the Run values
# as Windows does at log-in.
set -uo pipefail
step="$1" msi="$2" version="$3" wxs="$4" readme_template="$5" build_msi="$6"
tool="$7" brimlet="$8" wintext="$9" probe="${10}"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
# The installer's prefix is shared by the steps, whichever slot runs them.
state="$WINE_BASE/msi"
export WINEPREFIX="$state/prefix"
work="$state/$step"

upgrade_code="$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print $2 }')"
program_dir="$WINEPREFIX/drive_c/Program Files/Tessaron"
installed_tool='C:\Program Files\Tessaron\Tessaron.exe'
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'

stop_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
}

case "$step" in
  setup)
    started=$SECONDS
    stop_prefix
    rm -rf "$state"
    mkdir -p "$state"
    wine_env_fresh_prefix "$state/wineboot" || { cat "$state/wineboot.err"; echo "FAILED: wineboot"; exit 1; }
    echo "a fresh prefix for the installer tests in $((SECONDS - started)) s: $WINEPREFIX"
    exit 0
    ;;
  cleanup)
    stop_prefix
    rm -rf "$WINEPREFIX"
    exit 0
    ;;
esac
[ -d "$WINEPREFIX" ] || { echo "FAILED: no prefix; the setup step makes it"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
started_all=$SECONDS

# ---- helpers -----------------------------------------------------------------------
# msi <log-name> <msiexec arguments...>: silent msiexec with a verbose log in
# $work/<log-name>.log; sets $msi_rc and $msi_took (seconds).
run_msiexec() {
  local name="$1" t0
  shift
  t0=$(date +%s.%N)
  wine msiexec "$@" /qn /l*v "$(wine_path "$work/$name.log" 2>/dev/null)" >"$work/$name.out" 2>"$work/$name.err" </dev/null
  msi_rc=$?
  msi_took=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  echo "msiexec $* -> exit $msi_rc after $msi_took s"
}
msi_log() { tr -d '\r\0' <"$work/$1.log"; }
# The installed products of the package's upgrade code: "<code> <version>" lines.
products() { wine "$probe" products "$upgrade_code" 2>/dev/null </dev/null | tr -d '\r'; }
# The "Apps & features" entries named Tessaron.
entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null </dev/null |
    tr -d '\r' | grep -cE '^\s+DisplayName\s+REG_SZ\s+Tessaron$'
}
run_value() {
  wine reg query "$run_key" /v Tessaron 2>/dev/null </dev/null | tr -d '\r' |
    sed -nE 's/^\s+Tessaron\s+REG_SZ\s+(.*)$/\1/p'
}
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null </dev/null | tr -d '\r' | sed -nE "s/^\\s+$2\\s+REG_[A-Z_]+\\s+(.*)\$/\\1/p"
}
# The Start menu folder the installer used, from its log: a per-machine
# package puts it under all users on Windows, under the installing user on
# wine (see README).
menu_dir() { msi_log "$1" | sed -nE 's/^Property\(S\): ProgramMenuFolder = (.*)$/\1/p' | head -n1; }
shortcut_file() { echo "$(winepath -u "$(menu_dir "$1")" 2>/dev/null)/Tessaron.lnk" | sed 's#//Tessaron.lnk$#/Tessaron.lnk#'; }
tool_log() { cat "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log 2>/dev/null | tr -d '\r'; }
clear_tool_log() { rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Local/Tessaron/tessaron.log; }
tool_gone() { says 0 exists Tessaron; }
log_in() { timeout 120 wine wineboot >"$work/login.out" 2>&1 </dev/null; }
folder_holds() { [ "$(cd "$program_dir" 2>/dev/null && ls | LC_ALL=C sort | tr '\n' ' ')" = "$1" ]; }
same_programs() { cmp -s "$tool" "$program_dir/Tessaron.exe" && cmp -s "$brimlet" "$program_dir/Brimlet.exe"; }
readme_version() { head -n1 "$program_dir/README.txt" 2>/dev/null | tr -d '\r'; }
one_product() { [ "$(products | wc -l)" -eq 1 ] && [ "$(products | cut -d' ' -f2)" = "$1" ] && [ "$(entries)" -eq 1 ]; }
nothing_installed() { [ -z "$(products)" ] && [ "$(entries)" -eq 0 ]; }

# Removes every product of the upgrade code an earlier step left.
remove_all() {
  local code
  for code in $(products | cut -d' ' -f1); do
    run_msiexec "remove-$code" /x "$code"
  done
  nothing_installed || { echo "FAILED: could not remove the products left: $(products)"; exit 1; }
}

# start_at_login: a log-in starts the installed tool from its Run value.
start_at_login() {
  clear_tool_log
  log_in
  within 30 says 1 exists Tessaron
}

# newer_version: the next build number, for a package that must upgrade this one.
newer_version() {
  local IFS=.
  read -r a b c _ <<<"$version"
  echo "$a.$b.$((c + 1)).0"
}

case "$step" in
# ---- a fresh install -----------------------------------------------------------------
install)
  expect "the prefix is fresh: no Tessaron product" nothing_installed
  expect "... and no program folder" test ! -e "$program_dir"
  run_msiexec install /i "$(wine_path "$msi")"
  echo "figure: install of $(basename "$msi") ($(stat -c %s "$msi") bytes) under wine: $msi_took s"
  expect "msiexec /i /qn succeeds" test "$msi_rc" -eq 0
  expect "%ProgramFiles%\\Tessaron holds Brimlet.exe, README.txt and Tessaron.exe" folder_holds "Brimlet.exe README.txt Tessaron.exe "
  expect "... the programs of this build, byte for byte" same_programs
  expect "... and the read-me of version $version" test "$(readme_version)" = "Tessaron $version for Windows"
  expect "... with Windows line ends" test "$(grep -c $'\r$' "$program_dir/README.txt")" -eq "$(wc -l <"$program_dir/README.txt")"
  expect "the read-me says what uninstalling leaves" bash -c "tr -d '\r' <'$program_dir/README.txt' | tr '\n' ' ' |
    grep -q 'HKEY_CURRENT_USER.Software.Velmira.Service, the double-click settings it wrote to HKEY_CURRENT_USER.Control Panel.Mouse'"
  expect "one installed product of version $version, one Apps & features entry" one_product "$version"
  expect "the Run value \"Tessaron\" starts the installed tool with -s" test "$(run_value)" = "\"$installed_tool\" -s"
  lnk="$(shortcut_file install)"
  echo "the Start menu folder the installer used: $(menu_dir install)"
  expect "the Start-menu shortcut Tessaron.lnk exists" test -f "$lnk"
  shortcut="$(wine "$probe" shortcut "$(wine_path "$lnk")" 2>/dev/null </dev/null | tr -d '\r')"
  printf '%s\n' "$shortcut" | sed 's/^/  /'
  expect "... its target is the installed Tessaron.exe" grep -qxF "target=$installed_tool" <<<"$shortcut"
  expect "... with -n" grep -qxF "arguments=-n" <<<"$shortcut"

  # The log-in start: hidden in the tray, with the checks the built tool passes.
  expect "a log-in starts the installed tool" start_at_login
  sleep 1
  expect "... hidden (-s)" says 0 visible Tessaron
  expect "... from its Run value" bash -c "$(declare -f tool_log); tool_log | grep -qE '^[0-9-]+ [0-9:.]+ start \"C:.Program Files.Tessaron.Tessaron.exe\" -s\$'"
  expect "status \"未链接设备\"" says "未链接设备" text Tessaron 1004
  expect "the title reads \"触摸服务程序\"" says "触摸服务程序" text Tessaron 1026
  for id in 1000 1001 1002 1037; do
    expect "button $id is disabled without a frame" says 0 enabled Tessaron "$id"
  done
  expect "the multi-touch dialog exists hidden" says 0 visible "多点触控"
  act post Tessaron selfclose
  expect "the registered close message ends it" within 20 tool_gone

  # The shortcut, opened as the shell opens it, shows the tool's window.
  clear_tool_log
  wine start /unix "$lnk" >"$work/start.out" 2>&1 </dev/null
  expect "the shortcut opens the tool's window" within 30 says 1 visible Tessaron
  expect "... started with -n" bash -c "$(declare -f tool_log); tool_log | grep -qE ' start .*Tessaron.exe\"? -n\$'"
  act post Tessaron selfclose
  expect "... and the close message ends it" within 20 tool_gone
  ;;

# ---- the same version twice, another build of it, then a newer one ---------------
upgrade)
  remove_all
  run_msiexec first /i "$(wine_path "$msi")"
  first_code="$(products | cut -d' ' -f1)"
  run_msiexec again /i "$(wine_path "$msi")"
  expect "the same package installed twice succeeds" test "$msi_rc" -eq 0
  expect "... one product, one Apps & features entry" one_product "$version"
  expect "... the same product as before" test "$(products | cut -d' ' -f1)" = "$first_code"

  bash "$build_msi" "$wxs" "$version" "$readme_template" "$work/rebuilt.msi" "$work/rebuilt" >"$work/rebuilt.build" 2>&1 ||
    { cat "$work/rebuilt.build"; echo "FAILED: build_msi.sh $version"; exit 1; }
  run_msiexec rebuilt /i "$(wine_path "$work/rebuilt.msi")"
  expect "another build of the same version installs over it" test "$msi_rc" -eq 0
  expect "... one product, one Apps & features entry" one_product "$version"
  expect "... the new build's product" test "$(products | cut -d' ' -f1)" != "$first_code"

  newer="$(newer_version)"
  bash "$build_msi" "$wxs" "$newer" "$readme_template" "$work/newer.msi" "$work/newer" >"$work/newer.build" 2>&1 ||
    { cat "$work/newer.build"; echo "FAILED: build_msi.sh $newer"; exit 1; }
  expect "the tool runs from the installed version (log-in)" start_at_login
  run_msiexec newer /i "$(wine_path "$work/newer.msi")"
  echo "figure: upgrade to $newer with the tool running under wine: $msi_took s"
  expect "version $newer installs over $version" test "$msi_rc" -eq 0
  expect "... one product of version $newer, one Apps & features entry" one_product "$newer"
  expect "... the read-me is the new one" test "$(readme_version)" = "Tessaron $newer for Windows"
  expect "... the folder holds the same three files" folder_holds "Brimlet.exe README.txt Tessaron.exe "
  expect "... the programs of this build" same_programs
  expect "... the Run value is still there" test "$(run_value)" = "\"$installed_tool\" -s"
  expect "the running tool was asked to end before the old version went" tool_gone
  closed_first="$(msi_log newer | grep -oE 'CloseRunningTool: asked 1 running Tessaron to end; all ended|Action start [0-9:]+: RemoveExistingProducts' | head -n1)"
  expect "... by the new package's close action, before RemoveExistingProducts" \
    test "$closed_first" = "CloseRunningTool: asked 1 running Tessaron to end; all ended"
  expect "... and ended in order" bash -c "$(declare -f tool_log); tool_log | tail -n1 | grep -q ' end\$'"
  ;;

# ---- uninstall with the tool running ---------------------------------------------------
uninstall)
  remove_all
  run_msiexec install /i "$(wine_path "$msi")"
  [ "$msi_rc" -eq 0 ] || { echo "FAILED: install"; exit 1; }
  lnk="$(shortcut_file install)"
  [ -f "$lnk" ] || { echo "FAILED: no shortcut after install"; exit 1; }
  # The user's own settings, as the tool and its settings dialog write them.
  wine reg add 'HKCU\Software\Velmira\Service' /v smo_num /t REG_DWORD /d 6 /f >/dev/null 2>&1 </dev/null
  wine reg add 'HKCU\Control Panel\Mouse' /v DoubleClickHeight /t REG_SZ /d 33 /f >/dev/null 2>&1 </dev/null
  expect "a log-in starts the installed tool" start_at_login

  run_msiexec remove /x "$(wine_path "$msi")"
  echo "figure: uninstall with the tool running under wine: $msi_took s"
  expect "msiexec /x /qn succeeds" test "$msi_rc" -eq 0
  expect "the tool has ended" tool_gone
  expect "... in order, on its close message" bash -c "$(declare -f tool_log); tool_log | tail -n1 | grep -q ' end\$'"
  expect "the installer's log shows the close action" grep -q 'CloseRunningTool: asked 1 running Tessaron to end; all ended' <(msi_log remove)
  expect "the program folder is gone" test ! -e "$program_dir"
  expect "the shortcut is gone" test ! -e "$lnk"
  expect "the Run value is gone" test -z "$(run_value)"
  expect "no product and no Apps & features entry remain" nothing_installed
  expect "the settings key stays" test "$(reg_value 'HKCU\Software\Velmira\Service' smo_num)" = "0x6"
  expect "the mouse settings stay" test "$(reg_value 'HKCU\Control Panel\Mouse' DoubleClickHeight)" = "33"
  log_in
  sleep 5
  expect "a log-in after it starts nothing" tool_gone
  ;;

# ---- AUTOSTART=0 -----------------------------------------------------------------------
no_autostart)
  remove_all
  run_msiexec install /i "$(wine_path "$msi")" AUTOSTART=0
  expect "msiexec /i AUTOSTART=0 /qn succeeds" test "$msi_rc" -eq 0
  expect "the programs are installed" folder_holds "Brimlet.exe README.txt Tessaron.exe "
  expect "the shortcut is there" test -f "$(shortcut_file install)"
  expect "no Run value" test -z "$(run_value)"
  log_in
  sleep 5
  expect "a log-in starts nothing" tool_gone
  run_msiexec remove /x "$(wine_path "$msi")"
  expect "msiexec /x succeeds" test "$msi_rc" -eq 0
  expect "... and leaves nothing installed" nothing_installed
  expect "... no program folder" test ! -e "$program_dir"
  ;;
*)
  echo "msi.sh: unknown step '$step'" >&2
  exit 2
  ;;
esac

echo "wine_msi_$step took $((SECONDS - started_all)) s"
smoke_summary
