# Helpers of the package checks: a scratch directory, failures that all get told, and a QLX
# file whose CSV is known.
set -uo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qlx2csv-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}
require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
}
# make_package GENERATOR CPACK SOURCE PRESET: the package that packaging/make-packages ships,
# made from a build of PRESET (release or windows) in the scratch directory, in $scratch/out;
# or the end of the check with the log of what failed. Made under umask 077, which must change
# none of the package's modes.
make_package() {
  local generator=$1 cpack=$2 source=$3 preset=$4
  if ! (umask 077 && cmake -S "$source" --preset "$preset" -B "$scratch/build" &&
    cmake --build "$scratch/build" -j "$(nproc)" &&
    "$cpack" --config "$scratch/build/CPackConfig.cmake" -G "$generator" -B "$scratch/out") \
    >"$scratch/package.log" 2>&1; then
    cat "$scratch/package.log"
    exit 1
  fi
}
# Three columns of two rows; sample.csv is what the program must make of it.
perl -e 'print pack("l<*", 1, -2, 30, -40, 2147483647, -2147483648)' >"$scratch/sample.qlx"
printf '1; 30; 2147483647; \r\n-2; -40; -2147483648; \r\n' >"$scratch/expected.csv"
