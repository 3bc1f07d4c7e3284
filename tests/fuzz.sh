#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 45) from its seed corpus;
# fails on any finding. Prints each target's count of executions and their rate. A finding's
# reproducers stay in build-fuzz/findings/TARGET/, and the log names each of them.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$PWD/build-fuzz/findings
# A quarantine of freed memory smaller than AddressSanitizer's 256 MB default: a use after
# free is still caught within the 64 MB freed last, and fresh pages are not faulted in for
# every run. Row-writer inputs of at most 2 KiB reach every shape and path in the tiles and
# jobs; larger shapes are the unit tests'.
export ASAN_OPTIONS=quarantine_size_mb=64
declare -A options=([row_writer]=-max_len=2048)
# A fuzzer is a one-core tool: each runs on the last processor this script may use, where the
# row writer's worker threads hand jobs over without waking other cores.
cpu=$(taskset -pc $$ | sed 's/.*[:,-] *//')
for target in column_count command_line row_writer failure_report; do
  mkdir "$work/$target"
  cp fuzz/corpus/$target/* "$work/$target/"
  rm -rf "${findings:?}/$target"
  mkdir -p "$findings/$target"
  # shellcheck disable=SC2086
  if ! taskset -c "$cpu" build-fuzz/fuzz/${target}_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
    ${options[$target]:-} -artifact_prefix="$findings/$target/" "$work/$target" >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    cp "$work/$target.log" "$findings/$target/"
    for artefact in "$findings/$target"/*; do
      [ "${artefact##*/}" = "$target.log" ] || echo "fuzz: $target: reproducer $artefact" >&2
    done
    echo "fuzz: $target found a fault; its log is $findings/$target/$target.log" >&2
    exit 1
  fi
  rmdir "$findings/$target" 2>/dev/null || true  # empty but for slow units it reported
  runs=$(grep -o 'number_of_executed_units: [0-9]*' "$work/$target.log" | cut -d' ' -f2)
  echo "fuzz: $target: $runs executions ($((runs / seconds)) a second), no finding"
done
