# A run stopped at any moment, by Ctrl+C or kill -9, leaves a CSV that is exactly a prefix of
# the full text: one writer writes it front to back while the workers format ahead, and it is
# never sized or filled ahead of its text. 24 MiB of words, 70 MB of CSV, stopped 40 times
# while it is written.
[[ "$EXEC_PREFIX" == *valgrind* ]] && skip "tens of megabytes take minutes under valgrind"
perl -e 'srand(7); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (6 << 20))' >k.qlx
input k.qlx
duration_us=999999999
for run in 1 2 3; do  # the quickest of three
  start=$(date +%s%N)
  qlx2csv k.qlx 8 >/dev/null
  took=$((($(date +%s%N) - start) / 1000))
  [ $took -lt $duration_us ] && duration_us=$took
done
mv k.csv full.csv
size=$(stat -c %s full.csv)
bad=0 stopped=0 attempt=0
: >stopped.err
# The moments are spread over a window that narrows to the span the CSV is written in, whatever
# the load and however long the start (Wine's is most of a run): a run that has no CSV yet at its
# moment moves the window's start up, one that has finished by then moves its end down.
early_us=0 late_us=$duration_us
while [ $stopped -lt 40 ] && [ $attempt -lt 200 ]; do
  attempt=$((attempt + 1))
  [ $((late_us - early_us)) -gt 2000 ] || early_us=$((late_us / 2))
  moment_us=$((early_us + (late_us - early_us) * (attempt * 17 % 40) / 40))
  rm -f k.csv
  # A background command of a script starts with Ctrl+C ignored; the program's own start does not.
  env --default-signal=INT $EXEC_PREFIX "$QLX2CSV" k.qlx 8 >/dev/null 2>>stopped.err &
  program=$!
  sleep "$(printf '%d.%06d' $((moment_us / 1000000)) $((moment_us % 1000000)))"
  signal=$([ $((attempt % 2)) = 0 ] && echo KILL || echo INT)
  kill -s "$signal" "$program" 2>/dev/null
  { wait "$program"; } 2>/dev/null
  if [ ! -f k.csv ]; then
    early_us=$((early_us + (moment_us - early_us) * 3 / 4))
    continue
  fi
  # The status cannot tell a finished run: Wine ends a process on Ctrl+C with 0.
  if cmp -s k.csv full.csv; then
    late_us=$moment_us
    continue
  fi
  stopped=$((stopped + 1))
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
note "$stopped of $attempt runs stopped while writing the CSV, the last window $((early_us / 1000)) to $((late_us / 1000)) ms"
[ "$stopped" -ge 40 ] || echo "only $stopped of $attempt runs were stopped while writing the CSV" >&2
[ $bad = 0 ] && echo "every stopped run left a prefix of the text"
echo 0 >"$RECORD/status"
