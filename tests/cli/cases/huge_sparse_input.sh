# An input larger than any memory the machine has: the banner, then Out of memory; no CSV.
[[ "$EXEC_PREFIX" == *valgrind* ]] && skip "valgrind refuses such an allocation with a warning of its own"
export ASAN_OPTIONS=allocator_may_return_null=1
truncate -s 8T huge.qlx
qlx2csv huge.qlx
expect_absent huge.csv
