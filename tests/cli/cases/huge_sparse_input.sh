# An input larger than any memory the machine has: the banner, then Out of memory; no CSV.
[[ "$EXEC_PREFIX" == *valgrind* ]] && skip "valgrind refuses such an allocation with a warning of its own"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers report an allocation they cannot make"
truncate -s 8T huge.qlx
qlx2csv huge.qlx
expect_absent huge.csv
