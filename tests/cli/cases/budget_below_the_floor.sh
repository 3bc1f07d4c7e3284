# An input larger than any memory the machine has, in the Windows build, which reads every
# input whole: the banner, then Out of memory; no CSV. (The Linux build reads such an input
# in parts: slow_larger_than_memory.)
[ "${QLX2CSV_TARGET:-linux}" = windows ] || skip "the Linux build reads inputs too large for memory in parts"
truncate -s 8T huge.qlx
qlx2csv huge.qlx
expect_absent huge.csv
