# A 1.5 GiB input in a memory cgroup of 1 GiB, as a container or a CI job gets: read whole it
# would not fit, and the kernel would kill the run. The run reads it in parts instead and
# converts it exactly: the CSV (a FIFO, hashed here) is the text the same run makes without
# the limit, where it reads the input whole.
[ "${QLX2CSV_TARGET:-linux}" = windows ] &&
  skip "the Windows build sees no memory cgroup: its budget is the machine's memory within a job object's limits"
changes_the_machine "makes a memory cgroup"
[ "$(id -u)" = 0 ] || skip "making a memory cgroup needs root"
# The memory controller of cgroup v1, or a v2 cgroup whose children may have memory limits.
own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
if [ -n "$own" ] && [ -w "/sys/fs/cgroup/memory$own" ]; then
  limited=/sys/fs/cgroup/memory$own/qlx2csv-test-$$
  mkdir "$limited" && echo $((1 << 30)) >"$limited/memory.limit_in_bytes" ||
    skip "cannot make a cgroup v1 memory cgroup"
else
  own=$(awk -F: '$1 == 0 {print $3}' /proc/self/cgroup)
  parent=/sys/fs/cgroup${own%/}
  grep -qw memory "$parent/cgroup.subtree_control" 2>/dev/null ||
    skip "no memory controller for a cgroup of this process's own"
  limited=$parent/qlx2csv-test-$$
  mkdir "$limited" && echo $((1 << 30)) >"$limited/memory.max" || skip "cannot make a v2 memory cgroup"
fi
trap 'rmdir "$limited" 2>/dev/null' EXIT
rows=$((3 << 24))  # 8 columns of 48 Mi words: 1.5 GiB
truncate -s $((32 * rows)) big.qlx
perl -e 'open(my $f, "+<", "big.qlx") or die;
  for my $c (0 .. 7) {
    for my $row (0, $ARGV[0] / 3, $ARGV[0] - 1) {
      seek($f, 4 * ($c * $ARGV[0] + $row), 0);
      print $f pack("l<", $c == 7 ? -2147483648 + $row : 1000000 * ($c + 1) + $row);
    }
  }' "$rows"
# convert [in-cgroup]: prints the run's status and the hash of its CSV.
convert() {
  rm -f big.csv
  mkfifo big.csv
  md5sum <big.csv >hash &
  local reader=$!
  if [ "${1:-}" = in-cgroup ]; then
    sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$limited" $EXEC_PREFIX "$QLX2CSV" big.qlx >/dev/null
  else
    $EXEC_PREFIX "$QLX2CSV" big.qlx >/dev/null
  fi
  echo "status $?"
  wait "$reader"
  cat hash
}
convert in-cgroup >limited.run
convert >whole.run
head -n 1 limited.run
cmp -s limited.run whole.run || echo "the CSV in the cgroup differs from the one made without the limit" >&2
echo 0 >"$RECORD/status"
