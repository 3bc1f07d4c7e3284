# Memory groups of 32 MiB and more, which the run has to itself: an input too large for the
# group is read in parts, within it, and converts exactly (the CSV that the whole read makes
# outside any group), into a FIFO and into a file on disk, the CSV's own file cache counted
# against the group too; never killed. Shapes: 8 columns, 65,536 columns, and one row wider
# than the group. Below the least that reading in parts takes, the run fails with Out of
# memory before the CSV is touched: an existing CSV stays as it was.
need_memory_groups
mib=$((1 << 20))
truncate -s $((96 * mib)) in.qlx
perl -e 'open(my $f, "+<", "in.qlx") or die;
  for my $at (0, 40 << 20, (96 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input in.qlx
# hash_of COLUMNS [GROUP] [file]: the status and the hash of the CSV of a run.
hash_of() {
  local columns=$1 group=${2:-} target=${3:-fifo} status
  rm -f in.csv
  if [ "$target" = fifo ]; then
    mkfifo in.csv
    md5sum <in.csv >hash &
  fi
  if [ -n "$group" ]; then
    in_memory_group "$group" "$QLX2CSV" in.qlx "$columns" >/dev/null
  else
    "$QLX2CSV" in.qlx "$columns" >/dev/null
  fi
  status=$?
  if [ "$target" = fifo ]; then wait; else md5sum <in.csv >hash; fi
  echo "status $status, $(cut -d' ' -f1 hash)"
}
declare -A whole
for columns in 8 65536 25165824; do whole[$columns]=$(hash_of "$columns"); done
for size in 32 48 96; do
  memory_group $((size * mib))
  for columns in 8 65536 25165824; do
    for target in fifo file; do
      result=$(hash_of "$columns" "$memory_group_dir" "$target")
      [ "$result" = "${whole[$columns]}" ] && result="status 0, the CSV of the whole read"
      echo "$size MiB group, $columns columns, into a $target: $result"
    done
  done
done
memory_group $((12 * mib))
printf 'an earlier run\r\n' >in.csv
in_memory_group "$memory_group_dir" "$QLX2CSV" in.qlx 8 >/dev/null
echo "12 MiB group: status $?"
expect_csv in.csv 'an earlier run\r\n'
echo 0 >"$RECORD/status"
