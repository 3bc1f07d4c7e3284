#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 45) from its seed corpus;
# fails on any finding. Prints each target's count of executions.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in column_count command_line row_writer failure_report; do
  mkdir "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  if ! build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "fuzz: $target found a fault" >&2
    exit 1
  fi
  echo "fuzz: $target: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$target.log" | cut -d' ' -f2) executions, no finding"
done
