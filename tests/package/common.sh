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
# make_package GENERATOR CPACK BUILD_DIR: the build's package in $scratch/out, or the end of the
# check with CPack's log.
make_package() {
  if ! "$2" --config "$3/CPackConfig.cmake" -G "$1" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    exit 1
  fi
}
# Three columns of two rows; sample.csv is what the program must make of it.
perl -e 'print pack("l<*", 1, -2, 30, -40, 2147483647, -2147483648)' >"$scratch/sample.qlx"
printf '1; 30; 2147483647; \r\n-2; -40; -2147483648; \r\n' >"$scratch/expected.csv"
