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
# Three columns of two rows; sample.csv is what the program must make of it.
perl -e 'print pack("l<*", 1, -2, 30, -40, 2147483647, -2147483648)' >"$scratch/sample.qlx"
printf '1; 30; 2147483647; \r\n-2; -40; -2147483648; \r\n' >"$scratch/expected.csv"
