#!/usr/bin/env bash
# Builds and runs every test: the optimised Linux build, the sanitizer build, and the Windows
# build under Wine; then a smoke run of the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in release sanitize windows; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset"
done
bench/run --quick
