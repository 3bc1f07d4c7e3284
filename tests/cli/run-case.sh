#!/usr/bin/env bash
# Runs one end-to-end case in a scratch directory and compares what it printed on standard
# output, standard error (code addresses masked) and its exit status with CASE.stdout,
# CASE.stderr and CASE.exit beside it (missing files mean nothing printed, status 0). The
# inputs the case made must be unchanged afterwards.
#   run-case.sh CASE.sh PROGRAM [EXEC_PREFIX]
# With QLX2CSV_UPDATE=1 the expected files are rewritten from this run instead (the files of
# this build where it has its own, NAME.*.windows where the Windows build differs), for review
# in the diff: a change to a text that many cases print is then one command,
#   QLX2CSV_UPDATE=1 ctest --preset test -L cli
set -u
case_file=$1
program=$(realpath "$2")
prefix=${3:-}
base=${case_file%.sh}
here=$(cd "$(dirname "$0")" && pwd)
target=${QLX2CSV_TARGET:-linux}

# shellcheck source=../unprivileged.sh
source "$here/../unprivileged.sh"
# Run as root, a case may run the program as an ordinary user, who must reach the scratch
# directory: it holds the case's files and that user's copy of the program.
tmp=${TMPDIR:-/tmp}
[ "$(id -u)" != 0 ] || tmp=$(unprivileged_tmp)
scratch=$(mktemp -d "$tmp/qlx2csv-cli.XXXXXX")
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 777 "$scratch"

run_case() {
  chmod -R u+rwX "$scratch" 2>/dev/null
  rm -rf "$scratch/work" "$scratch/record" "$scratch/program" "$scratch/in-parts"
  mkdir "$scratch/work" "$scratch/record"
  chmod 777 "$scratch/work"
  (
    cd "$scratch/work" || exit 99
    export QLX2CSV=$program EXEC_PREFIX=$prefix SCRATCH=$scratch RECORD=$scratch/record CLI_DIR=$here
    # shellcheck source=common.sh
    source "$here/common.sh"
    source "$case_file"
  ) >"$scratch/stdout" 2>"$scratch/stderr" </dev/null
}
run_case
script_status=$?
# Wine's own processes now and then trip over an assertion of the system's dynamic loader as
# they exit, under load, and now and then Wine ends a run with status 1 before the program has
# printed anything; the program (a static Windows executable) has no part in either. Such a run
# says nothing of the program: it is run again, at most twice, and the log says why.
for retry in 1 2; do
  [ "$target" = windows ] || break
  if grep -q '^Inconsistency detected by ld.so' "$scratch/stdout" "$scratch/stderr"; then
    echo "run again: Wine's loader failed an assertion as a process of its exited"
  elif [ -f "$scratch/record/ended_by_wine" ]; then
    echo "run again: Wine ended a run with status 1 before the program printed anything"
  else
    break
  fi
  run_case
  script_status=$?
done
[ "$script_status" = 77 ] && { cat "$scratch/stdout"; exit 77; }
[ -f "$scratch/record/notes" ] && cat "$scratch/record/notes"

module=$(basename "$program")
status=$(cat "$scratch/record/status" 2>/dev/null || echo none)
# The program's own name stands as @MODULE@ in the expected files, every code address as
# @ADDRESS@.
module_pattern=$(printf '%s' "$module" | sed 's/[][\.*^$/]/\\&/g')
sed -E -i -e 's/^(Exception .* at )[0-9A-F]{8}\.(\r?)$/\1@ADDRESS@.\2/' \
  -e "s/^(Exception .* in module )$module_pattern( at @ADDRESS@\\.)/\\1@MODULE@\\2/" \
  "$scratch/stdout" "$scratch/stderr"
echo "$status" >"$scratch/exit"

# The expectation of this build for NAME.KIND: NAME.KIND.windows over NAME.KIND, and so on;
# none means empty output, or status 0.
expected_file() {
  if [ -f "$base.$1.$target" ]; then
    echo "$base.$1.$target"
  elif [ -f "$base.$1" ]; then
    echo "$base.$1"
  fi
}
# What a missing file of that kind stands for.
absent_means() { [ "$1" = exit ] && echo 0; }

if [ "${QLX2CSV_UPDATE:-0}" = 1 ]; then
  for kind in stdout stderr exit; do
    actual=$scratch/$kind
    general=$base.$kind
    own=$base.$kind.$target
    if [ "$target" != linux ] &&
      cmp -s "$actual" <(if [ -f "$general" ]; then cat "$general"; else absent_means "$kind"; fi); then
      rm -f "$own"  # the same as the general expectation: nothing of this build's own
      continue
    fi
    [ "$target" = linux ] && [ ! -f "$own" ] && own=$general
    if [ "$own" = "$general" ] && cmp -s "$actual" <(absent_means "$kind"); then
      rm -f "$own"
    else
      cp "$actual" "$own"
    fi
  done
  echo "updated the expected output of $(basename "$base")"
  exit 0
fi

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

for kind in stdout stderr; do
  file=$(expected_file "$kind")
  if [ -n "$file" ]; then cp "$file" "$scratch/expected.$kind"; else : >"$scratch/expected.$kind"; fi
  expect "$kind" "$scratch/expected.$kind" "$scratch/$kind"
done

expected_status=0
exit_file=$(expected_file exit)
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
