# No memory for the data: the banner, then the report; no CSV.
[ -n "$EXEC_PREFIX" ] && skip "address space limits do not apply under an emulator or valgrind"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers reserve more address space than the limit"
truncate -s 2G big.qlx
(ulimit -v 1000000 && qlx2csv big.qlx)
expect_absent big.csv
