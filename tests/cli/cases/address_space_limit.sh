# An address space limit (ulimit -v) is memory the run may not exceed: an input too large for
# it is read in parts within it, and converts exactly.
[ -n "$EXEC_PREFIX" ] && skip "address space limits do not apply under an emulator or valgrind"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers reserve more address space than the limit"
truncate -s 48M in.qlx
perl -e 'open(my $f, "+<", "in.qlx") or die;
  for my $at (0, 20 << 20, (48 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input in.qlx
qlx2csv in.qlx 8 >/dev/null
mv in.csv whole.csv
(ulimit -v 30000 && qlx2csv in.qlx 8 >/dev/null)
cmp -s in.csv whole.csv && echo "within 30,000 KiB of address space: the bytes of the whole read"
