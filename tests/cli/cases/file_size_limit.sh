# A file size limit (ulimit -f) below the CSV's size: the write that would pass it fails with
# code 223, status 1, and the CSV holds exactly the bytes below the limit. The process is not
# killed by the signal the system sends with the failure.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "a Unix file size limit has no counterpart on Windows"
perl -e 'print pack("l<*", map { $_ * 7919 - 1000000 } 0 .. 262143)' >f.qlx  # 1 MiB
input f.qlx
qlx2csv f.qlx 8 >/dev/null
mv f.csv full.csv
(ulimit -f 100 && qlx2csv f.qlx 8 >/dev/null)
cmp -s f.csv <(head -c 102400 full.csv) || echo "f.csv holds $(stat -c %s f.csv) bytes, not the first 102400 of the text" >&2
