# A run stopped at any moment, by Ctrl+C or kill -9, leaves a CSV that is exactly a prefix of
# the full text: one writer writes it front to back while the workers format ahead, and it is
# never sized or filled ahead of its text. 24 MiB of words, 70 MB of CSV, stopped at 40
# moments spread over the time a whole run takes.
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
bad=0 stopped=0
for moment in $(seq 1 40); do
  rm -f k.csv
  # A background command of a script starts with Ctrl+C ignored; the program's own start does not.
  env --default-signal=INT $EXEC_PREFIX "$QLX2CSV" k.qlx 8 >/dev/null &
  program=$!
  sleep "$(printf '0.%06d' $((duration_us * (moment * 17 % 40) / 40)))"
  signal=$([ $((moment % 2)) = 0 ] && echo KILL || echo INT)
  kill -s "$signal" "$program" 2>/dev/null
  { wait "$program"; } 2>/dev/null && continue  # finished before the signal
  stopped=$((stopped + 1))
  [ -f k.csv ] || continue     # stopped before the CSV was made
  length=$(stat -c %s k.csv)
  if [ "$length" -gt "$size" ] || ! cmp -s -n "$length" k.csv full.csv; then
    echo "stopped by SIG$signal: $length bytes, not a prefix of the text" >&2
    bad=1
  fi
done
note "$stopped of 40 runs stopped before their end, a whole run taking $((duration_us / 1000)) ms"
[ "$stopped" -ge 10 ] || echo "only $stopped runs were stopped before their end" >&2
[ $bad = 0 ] && echo "every stopped run left a prefix of the text"
echo 0 >"$RECORD/status"
