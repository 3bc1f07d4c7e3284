#!/usr/bin/env bash
# Builds and runs every test: the optimised Linux build (with the end-to-end cases also under
# valgrind), the sanitizer build, and the Windows build under Wine; then the fuzz targets for a
# bounded time and a smoke run of the benchmark.
set -euo pipefail
export WINEDEBUG=-all  # Wine's own diagnostics only clutter the log
cd "$(dirname "$0")/.."
for preset in release sanitize windows; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
tests/fuzz.sh 45
bench/run --quick
