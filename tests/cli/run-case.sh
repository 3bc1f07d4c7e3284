#!/usr/bin/env bash
# Runs one end-to-end case in a scratch directory and compares what it printed on standard
# output, standard error (code addresses masked) and its exit status with CASE.stdout,
# CASE.stderr and CASE.exit beside it (missing files mean nothing printed, status 0). The
# inputs the case made must be unchanged afterwards.
#   run-case.sh CASE.sh PROGRAM [EXEC_PREFIX]
set -u
case_file=$1
program=$(realpath "$2")
prefix=${3:-}
base=${case_file%.sh}
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qlx2csv-cli.XXXXXX")
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 777 "$scratch"
mkdir "$scratch/work" "$scratch/record"
chmod 777 "$scratch/work"

(
  cd "$scratch/work" || exit 99
  export QLX2CSV=$program EXEC_PREFIX=$prefix RECORD=$scratch/record CLI_DIR=$here
  # shellcheck source=common.sh
  source "$here/common.sh"
  source "$case_file"
) >"$scratch/stdout" 2>"$scratch/stderr" </dev/null
script_status=$?
[ "$script_status" = 77 ] && { cat "$scratch/stdout"; exit 77; }

module=$(basename "$program")
status=$(cat "$scratch/record/status" 2>/dev/null || echo none)
failed=0
expect() {  # NAME EXPECTED-FILE ACTUAL-FILE
  if ! cmp -s "$2" "$3"; then
    echo "--- $1 differs (expected, then actual):"
    cat -A "$2"
    echo "---"
    cat -A "$3"
    failed=1
  fi
}

expected_stdout=$scratch/expected.stdout
expected_stderr=$scratch/expected.stderr
: >"$expected_stdout"
: >"$expected_stderr"
# The expectation for this build: NAME.stdout.windows over NAME.stdout, and so on.
expected_file() {
  if [ -f "$base.$1.${QLX2CSV_TARGET:-linux}" ]; then
    echo "$base.$1.${QLX2CSV_TARGET:-linux}"
  elif [ -f "$base.$1" ]; then
    echo "$base.$1"
  fi
}
stdout_file=$(expected_file stdout)
stderr_file=$(expected_file stderr)
exit_file=$(expected_file exit)
[ -n "$stdout_file" ] && sed "s/@MODULE@/$module/g" "$stdout_file" >"$expected_stdout"
[ -n "$stderr_file" ] && sed "s/@MODULE@/$module/g" "$stderr_file" >"$expected_stderr"
sed -E -i 's/^(Exception .* at )[0-9A-F]{8}\.(\r?)$/\1@ADDRESS@.\2/' "$scratch/stdout" "$scratch/stderr"
expect stdout "$expected_stdout" "$scratch/stdout"
expect stderr "$expected_stderr" "$scratch/stderr"

expected_status=0
[ -n "$exit_file" ] && expected_status=$(cat "$exit_file")
if [ "$status" != "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi

if [ -f "$scratch/record/inputs" ]; then
  while IFS= read -r line; do
    file=${line#* * }
    now=$(cd "$scratch/work" && sha256sum <"$file" | cut -d' ' -f1)" "$(cd "$scratch/work" && stat -c %.9Y "$file")
    if [ "$now $file" != "$line" ]; then
      echo "input $file changed"
      failed=1
    fi
  done <"$scratch/record/inputs"
fi
exit $failed
