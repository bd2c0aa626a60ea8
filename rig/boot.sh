#!/usr/bin/env bash
# Boots the rig's guest under qemu and watches its serial console until the
# guest says "RIG END", choosing the accelerator by evidence:
#
#   boot.sh --kernel VMLINUZ --initrd INITRD --console FILE [--accel auto|kvm|tcg]
#           [--probe S] [--boot-timeout S] [--stall S] [--timeout S]
#           [--memory MB] [--share DIR] [--cpu MODEL]
#
# --share gives the guest DIR read-only over virtio-9p, with the mount tag
# "hostroot" (the wine rig shares the host's root).
#
# A writable /dev/kvm proves nothing: on some machines KVM accepts the guest
# and then hangs without a single byte on the console. With --accel auto
# (the default) KVM is tried only where the node is writable, and kept only
# if the guest reaches its /init ("RIG BOOT") within --probe seconds; else
# qemu is stopped and the guest boots again under software emulation (TCG).
#
# Every hang ends within bounded time: no "RIG BOOT" within --boot-timeout,
# no new console output for --stall seconds, or no "RIG END" within
# --timeout seconds of the last start.
#
# Prints "accel <name>: <why>" and "boot <seconds>" lines on stdout for the
# caller's figures. Exit 0: the guest ended with RIG END. 3: qemu could not
# run at all (the reason is on stderr). 1: the guest hung or crashed; the
# last line on stderr says what was seen.
#
# TESSARON_RIG_KVM_NODE names the KVM node to look at (tests point it at a
# file of their own); TESSARON_RIG_ACCEL sets the default for --accel.
set -uo pipefail

kernel="" initrd="" console="" accel="${TESSARON_RIG_ACCEL:-auto}"
probe=20 boot_timeout=180 stall=150 timeout=360 memory=512 share="" cpu=max
kvm_node="${TESSARON_RIG_KVM_NODE:-/dev/kvm}"
while [ $# -gt 0 ]; do
  case "$1" in
    --kernel) kernel="$2"; shift 2 ;;
    --initrd) initrd="$2"; shift 2 ;;
    --console) console="$2"; shift 2 ;;
    --accel) accel="$2"; shift 2 ;;
    --probe) probe="$2"; shift 2 ;;
    --boot-timeout) boot_timeout="$2"; shift 2 ;;
    --stall) stall="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --memory) memory="$2"; shift 2 ;;
    --share) share="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    *) echo "boot.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$kernel" ] && [ -n "$initrd" ] && [ -n "$console" ] ||
  { echo "usage: boot.sh --kernel F --initrd F --console F [--accel auto|kvm|tcg] [--probe S]" \
         "[--boot-timeout S] [--stall S] [--timeout S]" >&2; exit 2; }
case "$accel" in auto|kvm|tcg) ;; *) echo "boot.sh: --accel takes auto, kvm or tcg" >&2; exit 2 ;; esac

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
over() { awk -v s="$(elapsed "$1")" -v t="$2" 'BEGIN { exit !(s >= t) }'; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

qemu_err="$console.qemu-stderr"
qpid=""
stop_qemu() {
  [ -n "$qpid" ] || return 0
  kill "$qpid" 2>/dev/null
  for _ in $(seq 1 25); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.2; done
  kill -9 "$qpid" 2>/dev/null
  wait "$qpid" 2>/dev/null
  qpid=""
}
trap stop_qemu EXIT

# One boot. Sets `outcome` to end, gone (qemu exited before RIG END),
# probe-silent, no-boot, stall or timeout, and `seen` to what the console showed.
boot_once() {
  local which="$1" limit_boot="$2"
  : >"$console"
  : >"$qemu_err"
  local started last_size=0 last_change booted=""
  started="$(now)"
  last_change="$started"
  local extra=()
  [ -z "$share" ] ||
    extra=(-virtfs "local,path=$share,mount_tag=hostroot,security_model=none,multidevs=remap,readonly=on")
  qemu-system-x86_64 -accel "$which" -cpu "$cpu" -smp 2 -m "$memory" -nodefaults -display none -no-reboot \
    -serial "file:$console" -kernel "$kernel" -initrd "$initrd" "${extra[@]}" \
    -append "console=ttyS0 quiet panic=-1" </dev/null >/dev/null 2>"$qemu_err" &
  qpid=$!
  outcome=""
  while :; do
    if grep -q '^RIG END' "$console"; then outcome=end; break; fi
    if ! kill -0 "$qpid" 2>/dev/null; then outcome=gone; break; fi
    local size
    size="$(size_of "$console")"
    if [ "$size" != "$last_size" ]; then last_size="$size"; last_change="$(now)"; fi
    if [ -z "$booted" ] && grep -q '^RIG BOOT' "$console"; then
      booted="$(elapsed "$started")"
      echo "boot $booted"
    fi
    if [ -z "$booted" ] && over "$started" "$limit_boot"; then outcome=no-boot; break; fi
    if [ -n "$booted" ] && over "$last_change" "$stall"; then outcome=stall; break; fi
    if over "$started" "$timeout"; then outcome=timeout; break; fi
    sleep 0.2
  done
  # qemu may end right after the guest's last line, between two looks.
  [ "$outcome" = gone ] && grep -q '^RIG END' "$console" && outcome=end
  if [ "$outcome" = end ]; then
    # The guest powers off by itself after RIG END; give it a moment, then insist.
    for _ in $(seq 1 50); do kill -0 "$qpid" 2>/dev/null || break; sleep 0.2; done
  fi
  stop_qemu
  if [ ! -s "$console" ]; then
    seen="no console output at all"
  elif ! grep -q '^RIG BOOT' "$console"; then
    seen="console output, but the guest never reached its /init"
  elif ! grep -q '^RIG CHECK' "$console"; then
    seen="the guest booted ($(grep -c '^RIG ' "$console") RIG lines) but ran no check"
  elif ! grep -q '^RIG END' "$console"; then
    seen="$(grep -c '^RIG CHECK' "$console") checks ran, but the guest never said RIG END"
  else
    seen="the guest ran to its end"
  fi
}

kvm_usable() { [ -e "$kvm_node" ] && [ -r "$kvm_node" ] && [ -w "$kvm_node" ]; }

why_tcg=""
case "$accel" in
  tcg) why_tcg="asked for" ;;
  kvm|auto)
    if [ "$accel" = auto ] && ! kvm_usable; then
      why_tcg="$kvm_node is missing or not writable"
    else
      boot_once kvm "$probe"
      case "$outcome" in
        end)
          echo "accel kvm: the guest reached /init within the ${probe} s probe"
          exit 0 ;;
        no-boot)
          why_tcg="KVM showed no sign of life within ${probe} s (${seen}); qemu stopped" ;;
        gone)
          if grep -q '^RIG BOOT' "$console"; then
            echo "accel kvm: the guest reached /init"
            echo "qemu (kvm) ended before RIG END: ${seen}" >&2
            exit 1
          fi
          why_tcg="qemu could not use KVM: $(head -n 2 "$qemu_err" | tr '\n' ' ')" ;;
        *)
          echo "accel kvm: the guest reached /init within the ${probe} s probe"
          echo "the guest hung after booting (${outcome}): ${seen}" >&2
          exit 1 ;;
      esac
      if [ "$accel" = kvm ]; then
        echo "accel kvm: asked for, but ${why_tcg}" >&2
        exit 1
      fi
    fi ;;
esac

echo "accel tcg: ${why_tcg}"
boot_once tcg "$boot_timeout"
case "$outcome" in
  end) exit 0 ;;
  gone)
    if [ ! -s "$console" ] && [ -s "$qemu_err" ]; then
      echo "qemu could not run: $(head -n 3 "$qemu_err" | tr '\n' ' ')" >&2
      exit 3
    fi
    echo "qemu ended before RIG END: ${seen}" >&2 ;;
  no-boot) echo "stopped after ${boot_timeout} s without RIG BOOT: ${seen}" >&2 ;;
  stall) echo "stopped after ${stall} s without new console output: ${seen}" >&2 ;;
  timeout) echo "stopped after ${timeout} s: ${seen}" >&2 ;;
esac
exit 1
