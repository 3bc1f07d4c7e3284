#!/usr/bin/env bash
# Builds and runs every test: the optimised Linux build (with the end-to-end cases also under
# valgrind, fault injection, the soak run and the package checks), the sanitizer build, the
# ThreadSanitizer build, the portable formatter's build, the Windows build under Wine, the arm64
# and s390x builds under qemu and the i386 build, natively; then the fuzz targets for a bounded
# time and a smoke run of the benchmark. Every step runs even when an earlier one fails; the
# summary at the end names the failed ones.
set -uo pipefail
export WINEDEBUG=-all  # Wine's own diagnostics only clutter the log
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()
step() {  # NAME COMMAND...
  local name=$1
  shift
  echo "=== $name"
  "$@" || failed+=("$name")
}
# ThreadSanitizer (clang 14) knows the address layout of at most 28 bits of mmap randomisation and
# stops with "unexpected memory mapping" on a kernel that randomises more: its tests run with
# randomisation off for their process tree, or, where that is refused, with the kernel's lowered
# for as long as they run, and set back afterwards, whatever ends them.
rnd_bits_before=""
restore_rnd_bits() {
  [ -n "$rnd_bits_before" ] || return 0
  sysctl -q -w "vm.mmap_rnd_bits=$rnd_bits_before" ||
    echo "cannot set vm.mmap_rnd_bits back to $rnd_bits_before" >&2
  rnd_bits_before=""
}
trap restore_rnd_bits EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
without_aslr() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
    return
  fi
  local bits status
  bits=$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)
  if [ "$bits" -gt 28 ]; then
    if sysctl -q -w vm.mmap_rnd_bits=28; then
      rnd_bits_before=$bits
    else
      echo "cannot lower vm.mmap_rnd_bits to 28" >&2
    fi
  fi
  "$@"
  status=$?
  restore_rnd_bits
  return $status
}
for preset in test sanitize tsan portable windows-test; do
  launch=()
  [ "$preset" = tsan ] && launch=(without_aslr)
  if step "build $preset" cmake --preset "$preset" &&
    step "build $preset" cmake --build --preset "$preset" -j "$jobs"; then
    step "test $preset" "${launch[@]}" ctest --preset "$preset" -j "$jobs"
  fi
done
# The arm64 and big-endian s390x builds, their tests under qemu; the 32-bit i386 build, its tests
# run natively.
for preset in arm64-test s390x-test i386-test; do
  if step "build $preset" cmake --preset "$preset" &&
    step "build $preset" cmake --build --preset "$preset" -j "$jobs"; then
    step "test $preset" ctest --preset "$preset" -j "$jobs"
  fi
done
step "fuzz" tests/fuzz.sh 45
step "benchmark" bench/run --quick
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "every test passed"
