#!/usr/bin/env bash
# rig/boot.sh against a stand-in qemu: the accelerator is chosen by what the
# guest shows, and every kind of hang ends with a message that says what was
# seen. One row per case: KVM node present?, FAKE_KVM, FAKE_TCG, expected exit,
# expected accelerators started in order, expected text in the output.
set -uo pipefail
boot="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin"
cp "$here/fake-qemu.sh" "$scratch/bin/qemu-system-x86_64"
chmod +x "$scratch/bin/qemu-system-x86_64"
: >"$scratch/vmlinuz"; : >"$scratch/initrd"; : >"$scratch/kvm"

failures=0 passed=0
row() {
  local name="$1" node="$2" kvm="$3" tcg="$4" want_rc="$5" want_accels="$6" want_text="$7"
  shift 7
  local log="$scratch/$name.qemu" out="$scratch/$name.out"
  : >"$log"
  : >"$log.pids"
  local kvm_node="$scratch/kvm"
  [ "$node" = yes ] || kvm_node="$scratch/no-such-node"
  PATH="$scratch/bin:$PATH" FAKE_QEMU_LOG="$log" FAKE_KVM="$kvm" FAKE_TCG="$tcg" \
    TESSARON_RIG_KVM_NODE="$kvm_node" TESSARON_RIG_ACCEL=auto \
    bash "$boot" --kernel "$scratch/vmlinuz" --initrd "$scratch/initrd" --console "$scratch/$name.console" \
      --probe 2 --boot-timeout 3 --stall 3 --timeout 8 "$@" >"$out" 2>&1
  local rc=$?
  local accels
  accels="$(tr '\n' ' ' <"$log" | sed 's/ $//')"
  if [ "$rc" != "$want_rc" ] || [ "$accels" != "$want_accels" ] || ! grep -qF -- "$want_text" "$out"; then
    echo "FAIL $name: exit $rc (want $want_rc), accelerators '$accels' (want '$want_accels')," \
         "output lacks '$want_text':"
    sed 's/^/    /' "$out"
    failures=$((failures + 1))
  else
    echo "ok   $name: $(tr '\n' '|' <"$out")"
    passed=$((passed + 1))
  fi
  # No qemu may outlive boot.sh.
  local pid
  while read -r pid; do
    if kill -0 "$pid" 2>/dev/null; then
      echo "FAIL $name: the stand-in qemu $pid is still running"
      kill -9 "$pid"
      failures=$((failures + 1))
    fi
  done <"$log.pids"
}

#   name                 node kvm    tcg    rc accelerators text
row no-kvm-node          no   ok     ok     0  "tcg"       "accel tcg: $scratch/no-such-node is missing"
row kvm-works            yes  ok     ok     0  "kvm"       "accel kvm: the guest reached /init"
row kvm-hangs-silent     yes  silent ok     0  "kvm tcg"   "KVM showed no sign of life within 2 s (no console output at all)"
row kvm-hangs-in-kernel  yes  noise  ok     0  "kvm tcg"   "never reached its /init"
row kvm-refused          yes  fail   ok     0  "kvm tcg"   "qemu could not use KVM"
row tcg-asked            yes  ok     ok     0  "tcg"       "accel tcg: asked for" --accel tcg
row kvm-asked-hangs      yes  silent ok     1  "kvm"       "asked for, but KVM showed no sign of life" --accel kvm
row no-output            no   ok     silent 1  "tcg"       "without RIG BOOT: no console output at all"
row boot-no-checks       no   ok     boot   1  "tcg"       "the guest booted (1 RIG lines) but ran no check"
row checks-no-end        no   ok     checks 1  "tcg"       "1 checks ran, but the guest never said RIG END"
row kvm-boots-then-hangs yes  checks ok     1  "kvm"       "the guest hung after booting"
row guest-crash          no   ok     crash  1  "tcg"       "qemu ended before RIG END"
row qemu-cannot-run      no   ok     fail   3  "tcg"       "qemu could not run"

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
