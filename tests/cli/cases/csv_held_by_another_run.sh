# A CSV that another process holds, as another run converting into it does (flock), or as any
# program that locks with fcntl or lockf does (a POSIX lock, here from byte 10 to the end) or
# with an open file's own lock (OFD), shared or not: refused with the sharing violation after
# the banner, and left exactly as it was. Two runs into one file can no longer both report
# success over a file that neither wrote, nor a run empty a file that a reader holds.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "the Windows build refuses by its sharing mode: see win_sharing_violation"
words in.qlx 1 2 3 4
# hold COMMAND...: runs COMMAND, which locks in.csv and then waits while the file "held" exists.
hold() {
  "$@" &
  holder=$!
  while [ ! -e held ]; do sleep 0.02; done
}
release() {
  rm held
  wait "$holder"
}
wait_while_held='touch held; while [ -e held ]; do sleep 0.02; done'
for lock in flock fcntl fcntl-read ofd ofd-read; do
  printf 'written by another run\r\n' >in.csv
  if [ $lock = flock ]; then
    hold flock in.csv sh -c "$wait_while_held"
  else
    # struct flock of 64-bit Linux: type, whence, start, length (0: to the end), pid (0 for
    # OFD). 38 is F_OFD_SETLKW.
    hold perl -MFcntl -e 'my ($how, $type) = split /-/, $ARGV[1];
      open(my $f, "+<", "in.csv") or die;
      my $lock = pack("s s x4 q q i x4", $type ? F_RDLCK : F_WRLCK, SEEK_SET, 10, 0, 0);
      fcntl($f, $how eq "ofd" ? 38 : F_SETLKW, $lock) or die "fcntl: $!";
      system("sh", "-c", $ARGV[0])' "$wait_while_held" $lock
  fi
  echo "== held by $lock"
  qlx2csv in.qlx 2 2>&1
  echo "status $?"
  release
  expect_csv in.csv 'written by another run\r\n'
done
echo 0 >"$RECORD/status"
