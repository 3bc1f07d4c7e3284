# Less memory than reading in parts needs at the least (an address space limit that leaves a
# few MiB): the banner, then the report, before any CSV is touched: no CSV made, and an
# existing one as it was.
[ -n "$EXEC_PREFIX" ] && skip "address space limits do not apply under an emulator or valgrind"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers reserve more address space than the limit"
# The least address space the program starts in (a build with shared libraries takes more than
# a static one), and 4 MiB more: its budget is then below what reading in parts needs.
least=""
for kib in $(seq 1000 1000 64000); do
  if (ulimit -v "$kib" && "$QLX2CSV" >/dev/null 2>&1); then
    least=$kib
    break
  fi
done
[ -n "$least" ] || skip "the program does not start within 64 MB of address space"
limit=$((least + 4096))
truncate -s 2G big.qlx
(ulimit -v "$limit" && qlx2csv big.qlx)
expect_absent big.csv
printf 'an earlier run\r\n' >big.csv
(ulimit -v "$limit" && qlx2csv big.qlx)
expect_csv big.csv 'an earlier run\r\n'
