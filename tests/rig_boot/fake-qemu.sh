#!/usr/bin/env bash
# Stands in for qemu-system-x86_64 in the boot tests: writes to the serial
# file what a guest would, per accelerator, as FAKE_KVM / FAKE_TCG say:
#   ok        the whole run: RIG BOOT, a check, RIG END, then power off
#   fail      qemu refuses at once (as without a usable KVM)
#   silent    hangs without a byte on the console
#   noise     kernel text on the console, then hangs before /init
#   boot      reaches /init, then hangs
#   checks    runs checks, then hangs before RIG END
#   crash     reaches /init, then qemu ends without RIG END
accel="" serial=""
while [ $# -gt 0 ]; do
  case "$1" in
    -accel) accel="$2"; shift 2 ;;
    -serial) serial="${2#file:}"; shift 2 ;;
    *) shift ;;
  esac
done
echo "$accel" >>"${FAKE_QEMU_LOG:-/dev/null}"
echo "$$" >>"${FAKE_QEMU_LOG:-/dev/null}.pids"
case "$accel" in
  kvm) mode="${FAKE_KVM:-ok}" ;;
  *) mode="${FAKE_TCG:-ok}" ;;
esac
hang() { exec sleep 600; }
case "$mode" in
  fail) echo "qemu-system-x86_64: -accel $accel: failed to initialize $accel: No such file or directory" >&2
        exit 1 ;;
  silent) hang ;;
  noise) echo "Linux version 6.1.0 (fake)" >>"$serial"; hang ;;
  boot) echo "RIG BOOT 1.00" >>"$serial"; hang ;;
  checks) printf 'RIG BOOT 1.00\nRIG CHECK plain.find PASS\n' >>"$serial"; hang ;;
  crash) echo "RIG BOOT 1.00" >>"$serial"; exit 0 ;;
  ok) printf 'RIG BOOT 1.00\nRIG CHECK plain.find PASS\nRIG END\n' >>"$serial"; exit 0 ;;
esac
