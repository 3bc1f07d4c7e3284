#!/usr/bin/env bash
# Builds and runs every test: the optimised Linux build (with the end-to-end cases also under
# valgrind, fault injection, the soak run and the package check), the sanitizer build, the
# portable formatter's build and the Windows build under Wine; then the fuzz targets for a
# bounded time and a smoke run of the benchmark. Every step runs even when an earlier one
# fails; the summary at the end names the failed ones.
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
for preset in test sanitize portable windows-test; do
  if step "build $preset" cmake --preset "$preset" &&
    step "build $preset" cmake --build --preset "$preset" -j "$jobs"; then
    step "test $preset" ctest --preset "$preset" -j "$jobs"
  fi
done
# The arm64 and big-endian s390x builds, their tests under qemu.
for preset in arm64-test s390x-test; do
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
