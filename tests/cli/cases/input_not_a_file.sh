# Inputs that are not files have no size to read, and their words would be lost: a FIFO (with
# or without a writer), a character device (/dev/zero, /dev/urandom, /dev/null), a socket, and
# a pipe on standard input named by /dev/stdin. Each is refused with code 132 before the
# banner, without waiting for a writer nor taking a byte from one, and no CSV is made. The
# Windows build refuses pipes and devices alike (NUL, a named pipe); under Wine a socket's
# open fails (433), and Wine opens a FIFO to look at it, so a writer's words are lost there.
windows=0
[ "${QLX2CSV_TARGET:-linux}" = windows ] && windows=1
writer=
trap '[ -z "$writer" ] || kill "$writer" 2>/dev/null; rm -f fifo.qlx written.qlx' EXIT
mkfifo fifo.qlx written.qlx
ln -s /dev/zero zero.qlx
ln -s /dev/urandom urandom.qlx
ln -s /dev/null null.qlx
ln -s /dev/stdin stdin.qlx
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => "socket.qlx", Listen => 1) or die'
names="fifo zero urandom null socket"
if [ $windows = 0 ]; then
  perl -e 'open(my $fifo, ">", "written.qlx") or die; print $fifo pack("l<*", 7, 8)' &
  writer=$!
  names="$names written"
fi
for name in $names; do
  echo "== $name"
  qlx2csv $name.qlx 1 2>&1
  echo "status $?"
  expect_absent $name.csv
done
if [ $windows = 0 ]; then
  echo "the writer's words, still in the FIFO: $(od -An -td4 <written.qlx | xargs)"
  wait "$writer"
  writer=
fi
echo "== a pipe on standard input"
printf '\7\0\0\0\10\0\0\0' | qlx2csv stdin.qlx 1 2>&1
echo "status $?"
expect_absent stdin.csv
if [ $windows = 1 ]; then
  echo "== NUL"
  qlx2csv NUL.qlx 1 2>&1
  echo "status $?"
  echo "== a named pipe"
  pipe='\\.\pipe\qlx2csv-input-'$$.qlx
  $EXEC_PREFIX "$QLX2CSV_HOLD" "$pipe" ready &
  holder=$!
  while [ ! -e ready ]; do sleep 0.05; done
  qlx2csv "$pipe" 1 2>&1
  echo "status $?"
  rm ready
  wait "$holder"
fi
echo 0 >"$RECORD/status"
