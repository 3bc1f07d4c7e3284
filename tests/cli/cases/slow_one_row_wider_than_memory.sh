# A sparse input of 1 GiB in 200,000,000 columns: one row of 800 MB, in a memory group of
# 256 MiB. The row is read and written in column ranges within the group, its CSV (a FIFO,
# hashed here) that of the whole read outside it; the peak resident memory stays within
# 128 MiB, and goes to the test's log.
need_memory_groups
[ -x /usr/bin/time ] || skip "/usr/bin/time (Debian package time) is not installed"
memory_group $((256 << 20))
truncate -s 1G wide.qlx
perl -e 'open(my $f, "+<", "wide.qlx") or die;
  for my $at (0, 400 << 20, 800000000 - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
before=$(stat -c '%s %.9Y' wide.qlx)
# hash [in-group]: the run's status and the hash of its CSV.
hash() {
  rm -f wide.csv
  mkfifo wide.csv
  md5sum <wide.csv >hash &
  if [ "${1:-}" = in-group ]; then
    in_memory_group "$memory_group_dir" /usr/bin/time -f %M -o peak "$QLX2CSV" wide.qlx 200000000 >/dev/null
  else
    "$QLX2CSV" wide.qlx 200000000 >/dev/null
  fi
  echo "status $?"
  wait
  cat hash
}
hash in-group >limited.run
hash >whole.run
head -n 1 limited.run
cmp -s limited.run whole.run || echo "the CSV in the group differs from the whole read's" >&2
[ "$(stat -c '%s %.9Y' wide.qlx)" = "$before" ] || echo "wide.qlx changed" >&2
peak_kib=$(tail -n 1 peak)
note "peak resident memory: $((peak_kib / 1024)) MiB for one row of 200,000,000 columns"
[ "$peak_kib" -le $((128 * 1024)) ] || echo "peak resident memory $((peak_kib / 1024)) MiB" >&2
echo 0 >"$RECORD/status"
