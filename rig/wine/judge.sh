#!/usr/bin/env bash
# Judges one wine rig run from the guest's console: the rig driver's findings
# on the real Tessaron.exe beside the gadget's log of every report, on the
# guest's one clock (uptime seconds; the gadget's CLOCK_MONOTONIC ns).
#   judge.sh CONSOLE.txt RELEASE REPLUG_RELEASE [link|all]
# "link" judges only the link probe's part (the run had no GUI part).
# Prints "CHECK <name> PASS|FAIL <detail>" and "FIGURE ..." lines; exit 1 on
# any failed check.
set -uo pipefail
console="$1" release="$(( $2 ))" replug="$(( $3 ))" scope="${4:-all}"
fails=0 passes=0
check() {  # check NAME OK(0|1) DETAIL
  if [ "$2" = 1 ]; then passes=$((passes + 1)); echo "CHECK $1 PASS $3"
  else fails=$((fails + 1)); echo "CHECK $1 FAIL $3"; fi
}
drv() { sed -n 's/^RIG DRV //p' "$console"; }
# Reports the frame received: "<seconds> <hex>", in order.
rx() { sed -n 's/^RIG FRAME rx \([0-9]*\) \([0-9a-f]*\)$/\1 \2/p' "$console" | awk '{ printf "%.3f %s\n", $1 / 1e9, $2 }'; }
tx() { sed -n 's/^RIG FRAME tx \([0-9]*\) \([0-9a-f]*\)$/\1 \2/p' "$console" | awk '{ printf "%.3f %s\n", $1 / 1e9, $2 }'; }
between() { awk -v a="$1" -v b="$2" '$1 >= a && $1 < b'; }
report() {  # report HEXPREFIX: the whole 64-byte report, zero after the bytes given
  local h="$1"
  while [ ${#h} -lt 128 ]; do h="${h}00"; done
  echo "$h"
}
# stats: "min .. median .. max .. (n)" of the numbers on stdin, one a line.
stats() {
  sort -n | awk '{ v[++n] = $1 } END { if (!n) { print "none"; exit }
    printf "min %.1f median %.1f max %.1f (%d)", v[1], v[int((n + 1) / 2)], v[n], n }'
}
gaps() { awk 'NR > 1 { printf "%.1f\n", ($1 - p) * 1000 } { p = $1 }'; }
mark() { drv | awk -v m="$1" '$2 == "mark" && $3 == m { print $1; exit }'; }
plug1="$(sed -n 's/^RIG EVENT plug \([0-9.]*\) .*/\1/p' "$console" | sed -n 1p)"
plug2="$(sed -n 's/^RIG EVENT plug \([0-9.]*\) .*/\1/p' "$console" | sed -n 2p)"
unplug="$(sed -n 's/^RIG EVENT unplug \([0-9.]*\).*/\1/p' "$console" | sed -n 1p)"
started="$(sed -n 's/^RIG EVENT tool-started \([0-9.]*\).*/\1/p' "$console" | head -n 1)"
end=1e9
plug1="${plug1:-0}"; unplug="${unplug:-$end}"; plug2="${plug2:-$end}"
m_version="$(mark version)"; m_unplug="$(mark unplug)"; m_replug="$(mark replug)"

# ---- the tool's own HID link in a console program (link_probe.exe) ----------------
link() { sed -n 's/^RIG LINK [0-9.]* //p' "$console"; }
check link.find "$([ "$(link | grep -c '^find col0[34] yes$')" = 2 ] && echo 1 || echo 0)" \
  "$(link | grep '^find' | tr '\n' ' ')$(link | grep '^path' | head -n 1)"
# When wine listed no frame, the guest said what the kernel, udev and wine's bus had.
grep '^RIG LOST' "$console"
want_attr="attributes 7e55 0001 $(printf '%04x' "$release")"
check link.attributes "$([ "$(link | grep '^attributes')" = "$want_attr" ] && echo 1 || echo 0)" \
  "$(link | grep '^attributes' || echo 'no attributes (open col03 failed?)') (wanted $want_attr)"
replies="$(link | awk '$1 == "rtt" && $2 != "-" && $3 ~ /^fca380/' | wc -l)"
check link.replies "$([ "$replies" -ge 5 ] && echo 1 || echo 0)" "$replies of 5 A3 00 exchanges brought the A3 80 reply (report ID 0xFC first)"
sent="$(rx | awk -v r="$(report fca300)" '$2 == r' | wc -l)"
check link.at-frame "$([ "$sent" -ge 5 ] && echo 1 || echo 0)" "$sent FC A3 00 reports reached the frame byte for byte"
check link.exchange-08 "$(link | grep -q '^exchange 08 yes fc08' && echo 1 || echo 0)" "$(link | grep '^exchange' | cut -c1-40)"
echo "FIGURE wine's bus driver listed the frame after (s): $(link | awk '$1 == "find-wait" { print $2 }')"
echo "FIGURE reply round trip through wine, write to reply delivered (ms): $(link | awk '$1 == "rtt" && $2 != "-" { print $2 }' | stats)"

# Where the guest's time goes: each stage's end on the guest's clock (s).
at() { sed -n "s/^RIG $1 \([0-9.]*\).*/\1/p" "$console" | head -n 1; }
timeline="boot $(at BOOT) root $(at ROOT) udev $(at READY) xvfb+server $(at 'FIGURE xvfb-and-server')"
timeline="$timeline plug $(at 'EVENT plug') link-probe-end $(at 'LINK-EXIT [0-9]*')"
if [ "$scope" != link ]; then
  timeline="$timeline desktop-up $(at 'FIGURE desktop-up') tool-started $(at 'EVENT tool-started')"
  timeline="$timeline main-dialog $(drv | awk '$2 == "ok" && $3 == "wait-window" && $4 == "Tessaron" { print $1; exit }')"
  timeline="$timeline $(drv | awk '$2 == "mark" { printf "%s %s ", $3, $1 }')"
fi
echo "FIGURE guest timeline (s): $timeline run-end $(at RUN-END)"
sed -n 's/^RIG CPU \([^ ]*\) /FIGURE processor seconds of the wine processes \1: /p' "$console"

if [ "$scope" = link ]; then
  echo "FIGURE reports: $(rx | wc -l) received, $(tx | wc -l) sent by the frame"
  echo "$passes checks passed, $fails failed"
  [ "$fails" -eq 0 ]
  exit
fi

# ---- the driver's own steps ------------------------------------------------------
ended="$(drv | awk '$2 == "end" { print $3 }' | tail -n 1)"
check driver.steps "$([ "${ended:-x}" = 0 ] && echo 1 || echo 0)" \
  "${ended:-no end line} failed; $(drv | grep ' FAIL ' | head -n 3 | tr '\n' ';')"
window_at="$(drv | awk '$2 == "ok" && $3 == "wait-window" && $4 == "Tessaron" { print $1; exit }')"
[ -n "$started" ] && [ -n "$window_at" ] &&
  echo "FIGURE tool start to main dialog: $(awk -v a="$started" -v b="$window_at" 'BEGIN { printf "%.1f", b - a }') s"

# ---- link-up with the frame present at start -------------------------------------
enabled_in() {  # enabled_in FROM TO: the four buttons' states seen, "id=v ..."
  drv | awk -v a="$1" -v b="$2" '$1 >= a && $1 < b && $2 == "enabled" { printf "%s=%s ", $4, $5 }'
}
linked1="$(drv | awk -v b="${m_version:-1e9}" '$1 < b && $2 == "text" && $4 == 1004 && $5 == "已经链接设备" { print $1; exit }')"
check linkup.status "$([ -n "$linked1" ] && echo 1 || echo 0)" "status 已经链接设备 at ${linked1:-never} (tool started at ${started:-?})"
[ -n "$linked1" ] && [ -n "$started" ] &&
  echo "FIGURE tool start to 已经链接设备 (frame present): $(awk -v a="$started" -v b="$linked1" 'BEGIN { printf "%.1f", b - a }') s"
b1="$(enabled_in 0 "${m_version:-1e9}")"
check linkup.buttons "$([ "$b1" = "1000=1 1001=1 1002=1 1037=1 " ] && echo 1 || echo 0)" "$b1"
# The link probe's reports come before the tool starts: the tool's part of
# the frame's log begins at its start.
tool_from="${started:-$plug1}"
first1="$(rx | between "$tool_from" "$unplug" | head -n 1)"
check linkup.first-command "$([ "${first1#* }" = "$(report fc0601)" ] && echo 1 || echo 0)" \
  "first report at the frame: ${first1:-none}"
if [ "$release" -ge $((0x2023)) ]; then
  c30="$(rx | between "$tool_from" "$unplug" | awk -v r="$(report fc3000010001)" '$2 == r { print $1; exit }')"
  check linkup.command-30 "$([ -n "$c30" ] && echo 1 || echo 0)" "FC 30 00 01 00 01 at ${c30:-never}"
  ka1="$(rx | between "$tool_from" "$unplug" | awk -v r="$(report fcff01)" '$2 == r' | wc -l)"
  check linkup.no-keep-alive "$([ "$ka1" = 0 ] && echo 1 || echo 0)" "FC FF 01 seen $ka1 times on release $2"
fi

# ---- the version dialog -----------------------------------------------------------
vtext() { drv | awk -v id="$1" '$2 == "text" && $3 == "服务程序版本信息" && $4 == id { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print; exit }'; }
hexrel="$(printf '%04X' "$release")"
want_fw="固件版本: ${hexrel:0:1}.${hexrel:1:1}.${hexrel:2:1}.${hexrel:3:1}"
check version.firmware "$([ "$(vtext 1032)" = "$want_fw" ] && echo 1 || echo 0)" "1032 '$(vtext 1032)' (wanted '$want_fw')"
check version.hardware "$([ "$(vtext 1033)" = "硬件版本: 7E55 - 0001" ] && echo 1 || echo 0)" "1033 '$(vtext 1033)'"
check version.serial "$([ "$(vtext 1034)" = "产品序列号: 11223344 - 030201" ] && echo 1 || echo 0)" "1034 '$(vtext 1034)'"
check version.batch "$([ "$(vtext 1035)" = "产品批号: KLVA - DBCA12345" ] && echo 1 || echo 0)" "1035 '$(vtext 1035)'"
a300="$(rx | between "${m_version:-0}" "$unplug" | awk -v r="$(report fca300)" '$2 == r { print $1; exit }')"
check version.query "$([ -n "$a300" ] && echo 1 || echo 0)" "FC A3 00 at the frame at ${a300:-never}"

# ---- unplug ---------------------------------------------------------------------------
unlinked="$(drv | awk -v a="${m_unplug:-1e9}" '$1 >= a && $2 == "text" && $4 == 1004 && $5 == "未链接设备" { print $1; exit }')"
check unplug.status "$([ -n "$unlinked" ] && echo 1 || echo 0)" "status 未链接设备 at ${unlinked:-never} (unplugged at $unplug)"
b2="$(enabled_in "${m_unplug:-1e9}" "${m_replug:-1e9}")"
check unplug.buttons "$([ "$b2" = "1000=0 1001=0 1002=0 1037=0 " ] && echo 1 || echo 0)" "$b2"
after="$(rx | between "$unplug" "$plug2" | wc -l)"
check unplug.silent "$([ "$after" = 0 ] && echo 1 || echo 0)" "$after reports reached the frame between the unplug and the replug"

# ---- replug as another release ------------------------------------------------------
linking="$(drv | awk -v a="${m_replug:-1e9}" '$1 >= a && $2 == "text" && $4 == 1004 && $5 == "正在链接设备" { print $1; exit }')"
linked2="$(drv | awk -v a="${m_replug:-1e9}" '$1 >= a && $2 == "text" && $4 == 1004 && $5 == "已经链接设备" { print $1; exit }')"
span="$(awk -v a="$plug2" -v b="${linked2:-0}" 'BEGIN { printf "%.1f", b - a }')"
# Twelve ticks of 600 ms at least pass between the first sight and the link.
check replug.status "$([ -n "$linking" ] && [ -n "$linked2" ] && awk -v s="$span" 'BEGIN { exit !(s >= 7.2) }' && echo 1 || echo 0)" \
  "正在链接设备 at ${linking:-never}, 已经链接设备 at ${linked2:-never}: ${span} s after the plug"
echo "FIGURE plug to 已经链接设备: ${span} s"
b3="$(enabled_in "${m_replug:-1e9}" 1e9)"
check replug.buttons "$([ "$b3" = "1000=1 1001=1 1002=1 1037=1 " ] && echo 1 || echo 0)" "$b3"
# The mode-flag query waits its lead pause on a timer, and the multi-touch
# dialog's keep-alive tick may come first once the release is known: the
# first command after the replug other than that keep-alive is the query.
first2="$(rx | between "$plug2" "$end" | awk -v k="$(report fcff01)" '$2 != k' | head -n 1)"
check replug.first-command "$([ "${first2#* }" = "$(report fc08)" ] && echo 1 || echo 0)" \
  "first report after the replug but the keep-alive: ${first2:-none} (the mode-flag query)"
if [ "$replug" -ge $((0x2005)) ] && [ "$replug" -le $((0x2022)) ]; then
  ka="$(rx | between "$plug2" "$end" | awk -v r="$(report fcff01)" '$2 == r { print $1 }')"
  n="$(grep -c . <<<"$ka")"
  check replug.keep-alive "$([ "$n" -ge 3 ] && echo 1 || echo 0)" "FC FF 01 seen $n times on release $3"
  echo "FIGURE keep-alive spacing (ms): $(gaps <<<"$ka" | stats)"
  c30b="$(rx | between "$plug2" "$end" | awk '$2 ~ /^fc30/' | wc -l)"
  check replug.no-command-30 "$([ "$c30b" = 0 ] && echo 1 || echo 0)" "FC 30 seen $c30b times on release $3"
fi

# ---- a whole calibration, kept with "是"; another left with Escape ------------------------
next_mark() {  # next_mark FROM: the time of the first mark after FROM
  drv | awk -v a="$1" '$1 > a && $2 == "mark" { print $1; exit }'
}
cal() { awk '$2 ~ /^fc01/'; }  # the calibration group's reports
m_cal="$(mark calibration)"
if [ -n "$m_cal" ]; then
  m_cal_end="$(next_mark "$m_cal")"; m_cal_end="${m_cal_end:-1e9}"
  # The tool's side: the start, each target's answer in sixteenths of the
  # screen (x in byte 4, y in byte 8: 2 or 14), the check, and no reset or
  # anything else of the calibration after it.
  point() { report "$(printf 'fc01%02x00%02x000000%02x' "$1" "$2" "$3")"; }
  want_cal="$(report fc0100) $(point 1 2 2) $(point 2 14 2) $(point 3 14 14) $(point 4 2 14) $(report fc0105)"
  got_cal="$(rx | between "$m_cal" "$m_cal_end" | cal | awk '{ printf "%s ", $2 }')"
  check calibration.answers "$([ "$got_cal" = "$want_cal " ] && echo 1 || echo 0)" \
    "the tool's calibration reports at the frame: $(awk '{ for (i = 1; i <= NF; i++) printf "%s ", substr($i, 1, 18) }' <<<"$got_cal")"
  # Each answer follows the frame's notice for it (01..04 the points, 05 the check).
  order="$( { rx | between "$m_cal" "$m_cal_end" | cal | sed 's/^/r /'; tx | between "$m_cal" "$m_cal_end" | cal | sed 's/^/t /'; } |
    sort -k2,2n -s | awk '{ printf "%s%s ", $1, substr($3, 5, 2) }')"
  check calibration.notices "$([ "$order" = "r00 t00 t01 r01 t02 r02 t03 r03 t04 r04 t05 r05 tff " ] && echo 1 || echo 0)" \
    "notices (t) and answers (r) in order: $order"
  endn="$(tx | between "$m_cal" "$m_cal_end" | awk '$2 ~ /^fc01ff/ { print $2; exit }')"
  dev="$(awk -v a="$((16#${endn:8:2}))" -v b="$((16#${endn:10:2}))" 'BEGIN {
    if (a > 127) a -= 256; if (b > 127) b -= 256; if (a < 0) a = -a; if (b < 0) b = -b; print int((a + b) / 2) }')"
  if [ "$dev" -gt 5 ]; then want_acc="校准误差过大，建议重新校准。"; else want_acc="校准精度: $((100 - dev))% "; fi
  acc="$(drv | awk -v a="$m_cal" '$1 >= a && $2 == "text" && $3 == "触摸校准设置" && $4 == 1005 { sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, ""); print; exit }')"
  question="$(drv | awk -v a="$m_cal" '$1 >= a && $2 == "text" && $3 == "触摸校准设置" && $4 == 1006 { print $5; exit }')"
  check calibration.result-dialog "$([ -n "$endn" ] && [ "$acc" = "$want_acc" ] && [ "$question" = "保存校准结果吗？" ] && echo 1 || echo 0)" \
    "end notice ${endn:0:12}: '${acc}' (wanted '$want_acc'), '${question}'"
  kept="$(drv | awk -v a="$m_cal" '$1 >= a && $2 == "ok" && $3 == "click" && $4 == "触摸校准设置" && $5 == 1000 { print $1; exit }')"
  more="$(rx | between "${kept:-1e9}" "$m_cal_end" | cal | wc -l)"
  check calibration.kept "$([ -n "$kept" ] && [ "$more" = 0 ] && drv | awk -v a="$kept" -v b="$m_cal_end" '$1 >= a && $1 < b && $2 == "ok" && $3 == "wait-gone" && $4 == "触摸校准" { f = 1 } END { exit !f }' && echo 1 || echo 0)" \
    "是 at ${kept:-never}; $more calibration reports after it; the screen closed"
  first_cal="$(rx | between "$m_cal" "$m_cal_end" | cal | head -n 1 | cut -d' ' -f1)"
  last_cal="$(rx | between "$m_cal" "$m_cal_end" | cal | tail -n 1 | cut -d' ' -f1)"
  [ -n "$first_cal" ] && echo "FIGURE calibration, FC 01 00 to the check's answer at the frame: $(awk -v a="$first_cal" -v b="$last_cal" 'BEGIN { printf "%.1f", b - a }') s (the frame's user takes 1 s a target)"
fi
m_esc="$(mark calibration-escape)"
if [ -n "$m_esc" ]; then
  m_esc_end="$(next_mark "$m_esc")"; m_esc_end="${m_esc_end:-1e9}"
  esc="$(drv | awk -v a="$m_esc" '$1 >= a && $2 == "ok" && $3 == "key" && $4 == "触摸校准" && $5 == 27 { print $1; exit }')"
  seen="$(rx | between "$m_esc" "$m_esc_end" | cal | awk '{ printf "%s ", substr($2, 1, 6) }')"
  resets="$(rx | between "$m_esc" "$m_esc_end" | awk -v r="$(report fc0106)" '$2 == r' | wc -l)"
  after06="$(rx | between "$m_esc" "$m_esc_end" | cal | awk -v r="$(report fc0106)" 'f { n++ } $2 == r { f = 1 } END { print n + 0 }')"
  first06="$(rx | between "$m_esc" "$m_esc_end" | awk -v r="$(report fc0106)" '$2 == r { print $1; exit }')"
  check calibration.escape "$([ "${seen%% *}" = fc0100 ] && [ -n "$esc" ] && [ "$resets" = 1 ] && [ "$after06" = 0 ] &&
    awk -v a="$esc" -v b="${first06:-0}" 'BEGIN { exit !(b >= a) }' && echo 1 || echo 0)" \
    "Escape at ${esc:-never}; calibration reports at the frame: ${seen:-none}($resets FC 01 06, the first at ${first06:-never})"
fi

# ---- the settings dialog: 03 and 07 read at its start and again when shown, OK writes back --
m_settings="$(mark settings)"
m_end="$(drv | awk -v a="${m_settings:-1e9}" '$1 >= a && $2 == "mark" && $3 == "end" { print $1; exit }')"
if [ -n "$m_settings" ]; then
  keep="$(report fcff01)"
  srx() { rx | between "$m_settings" "${m_end:-1e9}" | awk -v k="$keep" '$2 != k'; }
  seq_seen="$(srx | awk '{ printf "%s ", substr($2, 3, 2) }')"
  check settings.sequence "$([ "$seq_seen" = "03 07 03 07 02 04 06 " ] && echo 1 || echo 0)" \
    "commands at the frame: ${seq_seen:-none} (wanted 03 07 03 07 02 04 06)"
  r03="$(tx | between "$m_settings" "${m_end:-1e9}" | awk '$2 ~ /^fc03/ { print $2; exit }')"
  r07="$(tx | between "$m_settings" "${m_end:-1e9}" | awk '$2 ~ /^fc07/ { print $2; exit }')"
  on="$([ "${r03:16:2}" != 00 ] && echo 01 || echo 00)"
  touch="$([ "${r07:4:2}" != 00 ] && echo 01 || echo 00)"
  want="$(report "fc02${r03:4:10}03") $(report "fc04${on}01") $(report "fc06${touch}")"
  got="$(srx | awk '$2 ~ /^fc0[246]/ { printf "%s ", $2 }')"
  check settings.written-back "$([ -n "$r03" ] && [ -n "$r07" ] && [ "$got" = "$want " ] && echo 1 || echo 0)" \
    "02/04/06 carry the frame's own values (03 reply ${r03:0:18}, 07 reply ${r07:0:6}): $(echo "$got" | cut -c1-20)"
  # Each write of the apply waits 50 ms before the next.
  pauses="$(srx | awk '$2 ~ /^fc0[246]/' | gaps)"
  check settings.pauses "$([ "$(grep -c . <<<"$pauses")" = 2 ] && awk '$1 < 50 { bad = 1 } END { exit bad }' <<<"$pauses" && echo 1 || echo 0)" \
    "between 02, 04 and 06 (ms): $(tr '\n' ' ' <<<"$pauses")"
fi

# ---- figures at the frame -----------------------------------------------------------------
echo "FIGURE command spacing at the frame (ms): $(rx | gaps | stats)"
echo "FIGURE frame's answer, report in to reply out (ms): $( { rx | sed 's/^/r /'; tx | sed 's/^/t /'; } | sort -k2,2n |
  awk '$1 == "r" { r = $2 } $1 == "t" && r { printf "%.1f\n", ($2 - r) * 1000; r = 0 }' | stats)"
echo "FIGURE reports: $(rx | wc -l) received, $(tx | wc -l) sent by the frame"

# ---- the tool's log -------------------------------------------------------------------------
# Unbinding the frame ends the read that was pending: wine's hidraw backend
# then fails it with error 5 now and then (one run in five), which is how the
# tool learns the frame is gone (the unplug checks hold it to unlinking). One
# such read per unplug of the scenario is the unplug itself; every other
# failed call counts.
unplugs="$(drv | grep -c ' ok request unplug ')"
gone_reads="$(grep '^RIG LOG ' "$console" | grep -c 'ReadFile failed: error \(5\|995\|1167\)$')"
failed="$(grep '^RIG LOG ' "$console" | grep -c 'failed')"
left_out=0
[ "$gone_reads" -le "$unplugs" ] && left_out=$gone_reads
failed=$((failed - left_out))
check log.no-failed-call "$([ "$failed" = 0 ] && echo 1 || echo 0)" \
  "$failed failed calls logged ($left_out reads ended by the $unplugs unplugs left out); $(grep '^RIG LOG ' "$console" | grep 'failed' | head -n 3 | sed 's/^RIG LOG //' | tr '\n' ';')"

echo "$passes checks passed, $fails failed"
[ "$fails" -eq 0 ]
