#!/usr/bin/env bash
# The real registry store under wine: each kind of value is written through
# the store and checked from outside with `wine reg query`, values put there
# from outside are read through the store, the obsolete Run values go, and a
# volatile key made by the store is gone after the wine server restarts while
# the existing RunOnce key keeps its value. Refused calls are logged.
# Usage: smoke.sh <registry_probe.exe>
set -uo pipefail
probe="$1"
source "$TESSARON_WINE_ENV"
wine_env_init "$TESSARON_WINE_STATE"
work="$WINE_STATE/registry"
mkdir -p "$work"

service='Software\Velmira\Service'
mouse='Control Panel\Mouse'
runonce='Software\Microsoft\Windows\CurrentVersion\RunOnce'
run='Software\Microsoft\Windows\CurrentVersion\Run'

reg_() { wine_quiet "$work/reg" reg "$@"; }
probe_() { wine_quiet "$work/probe" "$probe" "$@"; }
# query_has <key> <value> <pattern>: `reg query` shows the value matching pattern.
query_has() {
  reg_ query "HKCU\\$1" /v "$2" && tr -d '\r' <"$work/reg.out" | grep -Eq "^ +$2 +$3\$"
}
query_missing() { ! reg_ query "HKCU\\$1" /v "$2"; }
# A mismatch shows both answers.
probe_says() {
  local got
  got="$(tr -d '\r' <"$work/probe.out")"
  [ "$got" = "$1" ] && return 0
  printf 'the probe answered:\n%s\ninstead of:\n%s\n' "$got" "$1"
  return 1
}

# A clean start: no key of ours, no marker, no Run values; RunOnce exists as on Windows.
reg_ delete 'HKCU\Software\Velmira' /f
reg_ delete "HKCU\\$runonce" /v Velmira_restart /f
reg_ add "HKCU\\$runonce" /f

probe_ read-dword "$service" smo_en 1 read-dword "$service" smo_num 5 read-string "$service" missing "-"
expect "an absent key reads as the defaults" probe_says $'1\n5\n-'

probe_ write-dword "$service" smo_en 0 write-dword "$service" smo_num 6 \
       write-dword "$service" all_en 0 write-dword "$service" all_en_2002 4294967295 \
       write-string "$mouse" DoubleClickSpeed 520 write-string "$mouse" DoubleClickHeight 44 \
       write-string "$mouse" DoubleClickWidth 44 \
       write-volatile "$runonce" Velmira_restart RunOnce \
       write-volatile 'Software\Velmira\VolatileProbe' marker 服务程序设置
expect "the writes report success" test $? -eq 0
expect "smo_en is a DWORD 0" query_has "$service" smo_en 'REG_DWORD +0x0'
expect "smo_num is a DWORD 6" query_has "$service" smo_num 'REG_DWORD +0x6'
expect "all_en is a DWORD 0" query_has "$service" all_en 'REG_DWORD +0x0'
expect "all_en_2002 holds all 32 bits" query_has "$service" all_en_2002 'REG_DWORD +0xffffffff'
expect "DoubleClickSpeed is text" query_has "$mouse" DoubleClickSpeed 'REG_SZ +520'
expect "DoubleClickHeight is text" query_has "$mouse" DoubleClickHeight 'REG_SZ +44'
expect "DoubleClickWidth is text" query_has "$mouse" DoubleClickWidth 'REG_SZ +44'
expect "the restart marker is in RunOnce" query_has "$runonce" Velmira_restart 'REG_SZ +RunOnce'

# Values put there from outside, read through the store.
text49=$(printf 'x%.0s' $(seq 49))
text50=$(printf 'y%.0s' $(seq 50))
reg_ add "HKCU\\$service" /v text49 /t REG_SZ /d "$text49" /f
reg_ add "HKCU\\$service" /v text50 /t REG_SZ /d "$text50" /f
reg_ add "HKCU\\$service" /v seven /t REG_SZ /d 7 /f
reg_ add "HKCU\\$service" /v long /t REG_SZ /d 12345 /f
probe_ read-dword "$service" smo_num 5 read-dword "$service" all_en_2002 1 \
       read-string "$service" text49 default read-string "$service" text50 default \
       read-string "$mouse" DoubleClickSpeed 480 read-string 'Software\Velmira\VolatileProbe' marker - \
       read-dword "$service" seven 1 read-dword "$service" long 1
expect "numbers, a 49-character text, and a 50-character text as the default" probe_says \
  "$(printf '6\n4294967295\n%s\ndefault\n520\n服务程序设置\n55\n1' "$text49")"

# The obsolete Run values go; anything else in Run stays.
reg_ add "HKCU\\$run" /v "Velmira Service.exe" /d 'C:\old\service.exe' /f
reg_ add "HKCU\\$run" /v "Velmira Tool Menu.exe" /d 'C:\old\menu.exe' /f
reg_ add "HKCU\\$run" /v "Other Program" /d 'C:\other.exe' /f
probe_ delete-run
expect "the deletion runs" test $? -eq 0
expect "Velmira Service.exe is gone" query_missing "$run" "Velmira Service.exe"
expect "Velmira Tool Menu.exe is gone" query_missing "$run" "Velmira Tool Menu.exe"
expect "other Run values stay" query_has "$run" "Other Program" 'REG_SZ +C:\\other\.exe'
probe_ delete-run
expect "deleting values that are gone is quiet" test $? -eq 0

# Failed calls are logged with their names and codes; a key or value that is
# not there is usual and stays out of the log. A key path with a leading
# backslash is refused by the registry itself (ERROR_BAD_PATHNAME).
bad='\Software\Velmira'
probe_ read-dword "$service" nothing-here 3 read-dword 'Software\Velmira\NoSuchKey' smo_en 4 \
       delete-value "$service" nothing-here delete-value 'Software\Velmira\NoSuchKey' smo_en \
       read-dword "$bad" smo_en 5 delete-value "$bad" smo_en write-dword "$bad" smo_en 1 print-log
expect "the failed write is reported" test $? -eq 1
expect "a missing key or value reads as the default, quietly; each refused call is logged with its code" probe_says \
  "$(printf '3\n4\n5\nlog RegOpenKeyExW %s failed: error 161\nlog RegOpenKeyExW %s failed: error 161\nlog RegCreateKeyExW %s failed: error 161' "$bad" "$bad" "$bad")"

# Volatile keys do not outlive the wine server; values in existing keys do.
wine_env_restart_server
expect "the marker in the existing RunOnce key survives" query_has "$runonce" Velmira_restart 'REG_SZ +RunOnce'
expect "the key the store created volatile is gone" query_missing 'Software\Velmira\VolatileProbe' marker
expect "smo_num survives" query_has "$service" smo_num 'REG_DWORD +0x6'

smoke_summary
