# A process that tries to lock the CSV while the run writes it, with a lock of any kind, shared
# or not: flock(2), a POSIX lock of fcntl(2) or lockf(3), or an open file's own lock (OFD). The
# run holds the CSV from before it empties it until it closes it, with flock and with a write
# lock of its open file's on the whole file: every such lock is refused, and no locker writes
# into the run's text. The run waits after its first write until the locker has tried.
[ "${QLX2CSV_TARGET:-linux}" = windows ] &&
  skip "the Windows build keeps other writers off by its sharing mode: see win_sharing_violation"
need_faults
perl -e 'print pack("l<*", 1 .. (1 << 19))' >in.qlx # 2 MiB of words: 5 MB of CSV, in 1 MiB writes
input in.qlx
qlx2csv in.qlx 1 >/dev/null
mv in.csv whole.csv
for kind in flock-shared flock-exclusive posix-read posix-write ofd-read ofd-write; do
  rm -f in.csv go
  # struct flock of 64-bit Linux: type, whence, start, length (0: to the end), pid (0 for OFD).
  perl -MFcntl=:DEFAULT,:flock,SEEK_SET -e '
    my ($how, $type) = split /-/, $ARGV[0];
    select(undef, undef, undef, 0.01) until -s "in.csv";
    open(my $csv, "+<", "in.csv") or die "open: $!";
    my $taken;
    if ($how eq "flock") {
      $taken = flock($csv, ($type eq "shared" ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } else {
      my $lock = pack("s s x4 q q i x4", $type eq "read" ? F_RDLCK : F_WRLCK, SEEK_SET, 0, 0, 0);
      $taken = fcntl($csv, $how eq "posix" ? F_SETLK : 37, $lock);  # 37: F_OFD_SETLK
    }
    print $taken ? "taken: the locker writes\n" : "refused\n";
    print $csv "written by the locker\r\n" if $taken;
    close $csv;
    open(my $go, ">", "go") or die "go: $!"' "$kind" &
  locker=$!
  echo "== $kind lock"
  with_faults write:csv:2:wait=go in.qlx 1 >/dev/null 2>&1
  status=$?
  wait "$locker"
  cmp -s in.csv whole.csv && csv="the CSV is whole" || csv="the CSV is not the run's text"
  echo "status $status, $csv"
done
echo 0 >"$RECORD/status"
