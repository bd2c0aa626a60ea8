#!/usr/bin/env bash
# Installs the build tree into scratch folders the way a user or a packager
# would, and checks the result with the desktop's own validators:
#   check_install.sh BUILD_DIR SCRATCH_DIR EXPECTED_FILES VENDOR_HEX
# - `cmake --install --prefix /usr` puts down exactly the expected files;
# - desktop-file-validate (menu and log-in entries), appstreamcli validate
#   without network (metainfo), mandoc -Tlint and groff -ww (manual page);
# - the PNG icons have the size of their folder, the SVG is square;
# - the udev rule matches the configured vendor;
# - the installed program holds nothing of the simulated parts;
# - the demo installs only as its own component, and an install under
#   another prefix stays inside it;
# - two installs from the tree at the same time both come out whole.
set -uo pipefail
build="$1" scratch="$2" expected="$3" vendor="$4"
problems=0
bad() { echo "FAIL: $*"; problems=$((problems + 1)); }
ok() { echo "ok: $*"; }
listing() { ( cd "$1" && find . -type f -o -type l | sed 's/^\.//' | LC_ALL=C sort ); }

rm -rf "$scratch"
mkdir -p "$scratch"
root="$scratch/usr-prefix"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; echo "FAILED: cmake --install"; exit 1; }

# ---- the installed set --------------------------------------------------------------
grep -v '^#' "$expected" | LC_ALL=C sort >"$scratch/expected.txt"
listing "$root" >"$scratch/installed.txt"
if diff -u "$scratch/expected.txt" "$scratch/installed.txt" >"$scratch/files.diff"; then
  ok "installed files: $(wc -l <"$scratch/installed.txt"), as expected"
else
  cat "$scratch/files.diff"
  bad "the installed files differ from $expected"
fi

# ---- validators ---------------------------------------------------------------------
for entry in "$root"/usr/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop; do
  out="$(desktop-file-validate "$entry" 2>&1)"
  if [ $? -eq 0 ] && [ -z "$out" ]; then ok "desktop-file-validate ${entry#"$root"}"
  else echo "$out"; bad "desktop-file-validate ${entry#"$root"}"; fi
done
grep -qx 'Exec=tessaron -s' "$root"/etc/xdg/autostart/tessaron-autostart.desktop ||
  bad "the log-in entry does not start tessaron hidden (-s)"

for meta in "$root"/usr/share/metainfo/*.xml; do
  out="$(appstreamcli validate --no-net --pedantic --no-color "$meta" 2>&1)"
  rc=$?
  echo "$out" | sed 's/^/  appstreamcli: /'
  # Errors and warnings fail; pedantic remarks are shown only.
  if [ $rc -eq 0 ]; then ok "appstreamcli validate ${meta#"$root"}"
  else bad "appstreamcli validate ${meta#"$root"} (exit $rc)"; fi
done

man="$root/usr/share/man/man1/tessaron.1.gz"
gunzip -c "$man" >"$scratch/tessaron.1"
out="$(mandoc -Tlint -W warning "$scratch/tessaron.1" 2>&1)"
if [ $? -eq 0 ] && [ -z "$out" ]; then ok "mandoc -Tlint tessaron.1"; else echo "$out"; bad "mandoc -Tlint tessaron.1"; fi
out="$(groff -man -ww -z "$scratch/tessaron.1" 2>&1)"
if [ $? -eq 0 ] && [ -z "$out" ]; then ok "groff -ww -z tessaron.1"; else echo "$out"; bad "groff -ww -z tessaron.1"; fi
# The rule's path as this install put it down (a package installs under /usr).
grep -qF '/usr/lib/udev/rules.d/60\-tessaron.rules' "$scratch/tessaron.1" &&
  [ -f "$root/usr/lib/udev/rules.d/60-tessaron.rules" ] &&
  ok "tessaron.1 names the rule where it is: /usr/lib/udev/rules.d" ||
  bad "tessaron.1 names the rule elsewhere: $(grep -F 'tessaron.rules' "$scratch/tessaron.1" | head -1)"
for section in NAME SYNOPSIS OPTIONS "EXIT STATUS" FILES; do
  grep -q "^\.SH \"\{0,1\}$section" "$scratch/tessaron.1" || bad "tessaron.1 has no $section section"
done

# ---- icons --------------------------------------------------------------------------
if python3 - "$root/usr/share/icons/hicolor" <<'PY'
import os, struct, sys, xml.etree.ElementTree as ET
top = sys.argv[1]
fails = 0
for folder in sorted(os.listdir(top)):
    for name in sorted(os.listdir(os.path.join(top, folder, "apps"))):
        path = os.path.join(top, folder, "apps", name)
        if folder == "scalable":
            root = ET.parse(path).getroot()
            box = [float(v) for v in root.get("viewBox", "").split()]
            good = root.tag.endswith("svg") and len(box) == 4 and box[2] == box[3] > 0
            print("  %s: svg, viewBox %s" % (os.path.join(folder, name), root.get("viewBox")))
        else:
            with open(path, "rb") as f:
                head = f.read(33)
            w, h, depth, colour = struct.unpack(">IIBB", head[16:26])
            want = int(folder.split("x")[0])
            good = head[:8] == b"\x89PNG\r\n\x1a\n" and folder == "%dx%d" % (w, h) and w == want \
                and (depth, colour) == (8, 6)
            print("  %s: %d x %d, %d-bit, colour type %d" % (os.path.join(folder, name), w, h, depth, colour))
        if not good:
            print("FAIL: %s does not fit its folder" % path)
            fails += 1
sys.exit(1 if fails else 0)
PY
then ok "icon sizes"; else bad "icon sizes"; fi

# ---- udev rule -----------------------------------------------------------------------
rule="$root/usr/lib/udev/rules.d/60-tessaron.rules"
want="SUBSYSTEM==\"usbmisc\", KERNEL==\"hiddev*\", ATTRS{idVendor}==\"$vendor\", TAG+=\"uaccess\""
if grep -qxF "$want" "$rule"; then ok "udev rule for vendor $vendor"; else cat "$rule"; bad "udev rule does not read: $want"; fi

# ---- nothing simulated in the program ----------------------------------------------------
sim="$(nm -C "$root/usr/bin/tessaron" 2>/dev/null | grep -E 'SimHiddevKernel|SimUeventSource|SimFrame|usbDeviceUevent' | head -n 3)"
if [ -n "$sim" ]; then echo "$sim"; bad "the installed program contains simulated parts"
elif ! nm "$root/usr/bin/tessaron" >/dev/null 2>&1; then bad "nm cannot read the installed program"
else ok "no simulated parts in /usr/bin/tessaron"; fi

# ---- the demo component and another prefix ---------------------------------------------------
DESTDIR="$scratch/demo" cmake --install "$build" --prefix /usr --component demo >>"$scratch/install.log" 2>&1 ||
  bad "cmake --install --component demo"
demo="$(listing "$scratch/demo" | tr '\n' ' ')"
[ "$demo" = "/usr/bin/tessaron-demo " ] && ok "demo component: $demo" || bad "demo component installs: $demo"
grep -q 'tessaron-demo' "$scratch/installed.txt" && bad "the program's install holds the demo"

DESTDIR="$scratch/local" cmake --install "$build" --prefix /usr/local >>"$scratch/install.log" 2>&1 ||
  bad "cmake --install --prefix /usr/local"
outside="$(listing "$scratch/local" | grep -v '^/usr/local/' | head -n 3)"
[ -z "$outside" ] && ok "prefix /usr/local: $(listing "$scratch/local" | wc -l) files, all inside it" ||
  bad "prefix /usr/local puts files outside it: $outside"
gunzip -c "$scratch/local/usr/local/share/man/man1/tessaron.1.gz" 2>/dev/null |
  grep -qF '/usr/local/lib/udev/rules.d/60\-tessaron.rules' &&
  ok "prefix /usr/local: tessaron.1 names the rule under /usr/local" ||
  bad "prefix /usr/local: tessaron.1 does not name the rule under /usr/local"

# ---- installs at the same time ------------------------------------------------------------
# A packager's and a staged install from one tree may run together (the
# package check beside this one): each must come out whole, with the manual
# page of its own prefix.
together_failed=0
for round in 1 2 3 4 5; do
  rm -rf "$scratch/together"
  for p in /usr /opt/tessaron; do
    DESTDIR="$scratch/together$p" cmake --install "$build" --prefix "$p" >"$scratch/together-${p//\//_}.log" 2>&1 &
  done
  for job in $(jobs -p); do wait "$job" || together_failed=$((together_failed + 1)); done
  for p in /usr /opt/tessaron; do
    gunzip -c "$scratch/together$p$p/share/man/man1/tessaron.1.gz" 2>/dev/null |
      grep -qF "$p/lib/udev/rules.d/60\-tessaron.rules" || together_failed=$((together_failed + 1))
  done
  [ $together_failed -eq 0 ] || break
done
[ $together_failed -eq 0 ] && ok "two installs at once, five times: both whole, each page naming its own prefix" ||
  bad "two installs at once (round $round): $together_failed failed; $(cat "$scratch"/together-*.log | grep -m 2 -iE 'error|gzip')"

if [ $problems -gt 0 ]; then echo "FAILED: $problems problem(s)"; exit 1; fi
echo "PASSED"
