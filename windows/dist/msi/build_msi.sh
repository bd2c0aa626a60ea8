#!/usr/bin/env bash
# Builds the installer package with wixl (msitools) and writes into its tables
# what wixl cannot express, then checks them:
#   build_msi.sh WXS VERSION README_TEMPLATE OUT_MSI SCRATCH_DIR
# VERSION is major.minor.build[.revision]; Windows Installer compares only the
# first three fields when it looks for a product to upgrade. README_TEMPLATE
# holds @VERSION@ where the version goes (Windows line ends are kept).
set -euo pipefail
wxs="$1" version="$2" readme_template="$3" out="$4" scratch="$5"

if ! [[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.[0-9]+)?$ ]] ||
  [ "${BASH_REMATCH[1]}" -gt 255 ] || [ "${BASH_REMATCH[2]}" -gt 255 ] || [ "${BASH_REMATCH[3]}" -gt 65535 ]; then
  echo "build_msi: '$version' is no installer version (at most 255.255.65535.N)" >&2
  exit 1
fi

mkdir -p "$scratch"
readme="$(cd "$scratch" && pwd)/README.txt"
sed "s/@VERSION@/$version/g" "$readme_template" >"$readme"

# wixl finds source files only below its working directory: it runs in /
# with every absolute path made relative to it.
scratch="$(cd "$scratch" && pwd)"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
sed -E 's#(Source(File)?=")/#\1#g' "$wxs" >"$scratch/tessaron.wxs"
rm -f "$out.tmp"
(cd / && wixl -a x64 -D Version="$version" -D ReadMe="${readme#/}" -o "$out.tmp" "$scratch/tessaron.wxs") 2>"$scratch/wixl.log" || {
  cat "$scratch/wixl.log" >&2
  exit 1
}

upgrade_code="$(msiinfo export "$out.tmp" Property | tr -d '\r' | awk -F'\t' '$1 == "UpgradeCode" { print toupper($2) }')"
[ -n "$upgrade_code" ] || { echo "build_msi: the package has no UpgradeCode" >&2; exit 1; }

# - The Start-menu shortcut points at the program itself: wixl only writes
#   advertised shortcuts, whose target is a feature.
# - The log-in value is installed only while AUTOSTART is 1.
# - A package of the same version (another build) replaces the installed one
#   instead of standing beside it as a second product.
# - AUTOSTART is passed on to the installing service (a per-machine install).
msibuild "$out.tmp" -q "UPDATE \`Shortcut\` SET \`Target\` = '[#Tessaron.exe]' WHERE \`Shortcut\` = 'TessaronMenu'"
msibuild "$out.tmp" -q "UPDATE \`Component\` SET \`Condition\` = 'AUTOSTART=\"1\"' WHERE \`Component\` = 'Autostart'"
msibuild "$out.tmp" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '$version', '$version', 769, 'WIX_SAME_VERSION_UPGRADE_DETECTED')"
secure="$(msiinfo export "$out.tmp" Property | tr -d '\r' | awk -F'\t' '$1 == "SecureCustomProperties" { print $2 }')"
msibuild "$out.tmp" -q "UPDATE \`Property\` SET \`Value\` = '$secure;WIX_SAME_VERSION_UPGRADE_DETECTED;AUTOSTART' WHERE \`Property\` = 'SecureCustomProperties'"

# The rows must be there as meant; msibuild says nothing when an UPDATE
# matched no row.
table() { msiinfo export "$out.tmp" "$1" | tr -d '\r'; }
problems=0
check() {
  local what="$1" table_name="$2" pattern="$3"
  table "$table_name" | grep -qP "$pattern" || { echo "build_msi: $what is missing from $table_name" >&2; problems=$((problems + 1)); }
}
check "the shortcut to [#Tessaron.exe] with -n" Shortcut '^TessaronMenu\tProgramMenuFolder\tTessaron\tTessaron\.exe\t\[#Tessaron\.exe\]\t-n\t'
check "the AUTOSTART condition" Component '^Autostart\t.*\tAUTOSTART="1"\t'
check "the same-version upgrade" Upgrade "^\\Q$upgrade_code\\E\\t\\Q$version\\E\\t\\Q$version\\E\\t\\t769\\t\\tWIX_SAME_VERSION_UPGRADE_DETECTED\$"
check "AUTOSTART among the secure properties" Property '^SecureCustomProperties\t.*;AUTOSTART$'
check "the close action between FindRelatedProducts and InstallValidate" InstallExecuteSequence '^CloseRunningTool\tREMOVE="ALL" OR [^\t]*\t1[0-3][0-9][0-9]$'
check "the Run value" Registry '^AutostartRun\t2\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tTessaron\t"\[INSTALLDIR\]Tessaron\.exe" -s\tAutostart$'
[ "$problems" -eq 0 ] || exit 1
mv "$out.tmp" "$out"
