# A run stopped at any moment, by Ctrl+C or kill -9, leaves a CSV that is exactly a prefix of
# the full text: one writer writes it front to back while the workers format ahead, and it is
# never sized or filled ahead of its text. 24 MiB of words, 70 MB of CSV, stopped 40 times
# while it is written.
[[ "$EXEC_PREFIX" == *valgrind* ]] && skip "tens of megabytes take minutes under valgrind"
perl -e 'srand(7); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (6 << 20))' >k.qlx
input k.qlx
qlx2csv k.qlx 8 >/dev/null
mv k.csv full.csv
size=$(stat -c %s full.csv)
# Each run is stopped once its CSV holds a chosen part of the text, the parts spread over the
# whole of it: the moments follow the CSV as it grows, not a clock, so that neither the load
# nor the length of the start (Wine's is most of a run) moves them out of the span in which the
# CSV is written. The CSV is watched every 0.2 ms; a run that ends before it is stopped is one
# that finished.
stop_when_written() {  # SIGNAL BYTES PROGRAM ARGUMENTS...
  perl -MPOSIX=:sys_wait_h -e '
    my ($signal, $bytes, @command) = @ARGV;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) {
      $SIG{INT} = "DEFAULT";  # a background shell leaves Ctrl+C ignored; the program does not
      open(STDOUT, ">", "/dev/null") or die;
      exec(@command) or die "exec: $!";
    }
    my @status;
    until ((@status = stat "k.csv") && $status[7] >= $bytes) {
      exit 0 if waitpid($pid, WNOHANG) == $pid;
      select(undef, undef, undef, 0.0002);
    }
    kill($signal, $pid);
    waitpid($pid, 0);
    open(my $ended, ">", "ended") or die;
    print $ended ($? & 127 ? "signal " . ($? & 127) : "status " . ($? >> 8)), "\n";' "$@"
}
# How a stopped run must end: by the signal on Linux. Under Wine, Ctrl+C ends the Windows build
# with STATUS_CONTROL_C_EXIT, of which a Unix status keeps the low byte, 58.
expected_end() {  # SIGNAL
  if [ "$1" = INT ] && [ "${QLX2CSV_TARGET:-linux}" = windows ]; then
    echo "status 58"
  else
    echo "signal $(kill -l "$1")"
  fi
}
bad=0 stopped=0 attempt=0
: >stopped.err
while [ $stopped -lt 40 ] && [ $attempt -lt 200 ]; do
  attempt=$((attempt + 1))
  rm -f k.csv ended
  signal=$([ $((attempt % 2)) = 0 ] && echo KILL || echo INT)
  # shellcheck disable=SC2086
  stop_when_written "$signal" $((size / 40 * (attempt * 17 % 40))) $EXEC_PREFIX "$QLX2CSV" k.qlx 8 \
    2>>stopped.err
  # The status cannot tell a finished run from one stopped after its last write.
  [ -f k.csv ] && ! cmp -s k.csv full.csv || continue
  stopped=$((stopped + 1))
  if [ "$(cat ended 2>/dev/null)" != "$(expected_end "$signal")" ]; then
    echo "stopped by SIG$signal: ended with $(cat ended 2>/dev/null), not $(expected_end "$signal")" >&2
    bad=1
  fi
  length=$(stat -c %s k.csv)
  if [ "$length" -gt "$size" ] || ! cmp -s -n "$length" k.csv full.csv; then
    echo "stopped by SIG$signal: $length bytes, not a prefix of the text" >&2
    bad=1
  fi
done
# A stopped run prints nothing of its own. Wine, stopped in the middle of a call to its server,
# may say so itself ("wine client error:..."); that line is not the program's.
if [[ "$EXEC_PREFIX" == *wine* ]]; then
  grep -v -e '^wine client error:' -e '^$' stopped.err >stopped.own
else
  cp stopped.err stopped.own
fi
if [ -s stopped.own ]; then
  echo "stopped runs printed:" >&2
  head -n 5 stopped.own >&2
fi
note "$stopped of $attempt runs stopped while writing the CSV"
[ "$stopped" -ge 40 ] || echo "only $stopped of $attempt runs were stopped while writing the CSV" >&2
[ $bad = 0 ] && echo "every stopped run left a prefix of the text"
echo 0 >"$RECORD/status"
