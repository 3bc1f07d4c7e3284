# Address space and data limits (ulimit -v, ulimit -d) from where the program starts to 64 MiB,
# in steps of 500 KiB: below one limit the run fails with Out of memory before the CSV is made;
# at that limit and every one above it, it converts exactly. The budget counts every block and
# every thread the run then makes.
[ -n "$EXEC_PREFIX" ] && skip "address space limits do not apply under an emulator or valgrind"
[ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers reserve more address space than the limit"
truncate -s 64M in.qlx
perl -e 'open(my $f, "+<", "in.qlx") or die;
  for my $at (0, 20 << 20, (64 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input in.qlx
"$QLX2CSV" in.qlx >/dev/null
expected=$(md5sum <in.csv)
rm in.csv
# The least address space the program runs in, its report of a failure included, in 500 KiB
# steps. (Below it the loader fails, or the C++ runtime cannot make an exception, and the shell
# tells of a crash: not shown. A 32-bit program starts 500 KiB below where it can report.)
least=""
for kib in $(seq 500 500 64000); do
  (ulimit -v "$kib" && "$QLX2CSV" missing.qlx >/dev/null 2>report) 2>/dev/null
  if [ $? = 1 ] && grep -q '^File not found' report; then
    least=$kib
    break
  fi
done
[ -n "$least" ] || skip "the program does not start within 64 MB of address space"
for kind in v d; do
  outcomes=""
  first_exact=""
  for kib in $(seq "$least" 500 65536); do
    rm -f in.csv
    (ulimit "-$kind" "$kib" && exec "$QLX2CSV" in.qlx >/dev/null 2>report) 2>/dev/null
    status=$?
    if [ "$status" = 0 ] && [ "$(md5sum <in.csv)" = "$expected" ]; then
      outcome=exact
      first_exact=${first_exact:-$kib}
    elif [ "$status" = 1 ] && [ ! -e in.csv ] && grep -q '^Out of memory' report; then
      outcome="Out of memory"
    else
      outcome="status $status at $kib KiB"
    fi
    # Each change of outcome, in the order met.
    [ "$outcome" = "${outcomes##*, }" ] || outcomes="${outcomes:+$outcomes, }$outcome"
  done
  echo "ulimit -$kind from where the program starts to 65536 KiB: $outcomes"
  note "ulimit -$kind: exact from $first_exact KiB (the program starts in $least KiB)"
done
echo 0 >"$RECORD/status"
