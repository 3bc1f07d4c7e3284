# A CSV that another process holds, as another run converting into it does (flock), or as any
# program that locks with fcntl or lockf does (a POSIX write lock): refused with the sharing
# violation after the banner, and left exactly as it was. Two runs into one file can no
# longer both report success over a file that neither wrote.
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
for lock in flock fcntl; do
  printf 'written by another run\r\n' >in.csv
  if [ $lock = flock ]; then
    hold flock in.csv sh -c "$wait_while_held"
  else
    # struct flock of 64-bit Linux: type, whence, start, length (0: to the end), pid.
    hold perl -MFcntl -e 'open(my $f, "+<", "in.csv") or die;
      fcntl($f, F_SETLKW, pack("s s x4 q q i x4", F_WRLCK, SEEK_SET, 10, 0, 0)) or die "fcntl: $!";
      system("sh", "-c", $ARGV[0])' "$wait_while_held"
  fi
  echo "== held by $lock"
  qlx2csv in.qlx 2 2>&1
  echo "status $?"
  release
  expect_csv in.csv 'written by another run\r\n'
done
echo 0 >"$RECORD/status"
