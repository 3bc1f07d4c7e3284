# Less memory than reading in parts needs at the least (an address space limit that leaves a
# few MiB): the banner, then the report, before any CSV is touched: no CSV made, and an
# existing one as it was.
[ -n "$EXEC_PREFIX" ] && skip "address space limits do not apply under an emulator or valgrind"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers reserve more address space than the limit"
truncate -s 2G big.qlx
(ulimit -v 5000 && qlx2csv big.qlx)
expect_absent big.csv
printf 'an earlier run\r\n' >big.csv
(ulimit -v 5000 && qlx2csv big.qlx)
expect_csv big.csv 'an earlier run\r\n'
