# An input larger than any memory the machine has, in the Windows build, which reads every
# input whole: the banner, then Out of memory; no CSV. (The Linux build converts such an input
# from a mapping of the file: slow_larger_than_memory.)
[ "${QLX2CSV_TARGET:-linux}" = windows ] || skip "the Linux build converts inputs too large for memory from a mapping"
truncate -s 8T huge.qlx
qlx2csv huge.qlx
expect_absent huge.csv
