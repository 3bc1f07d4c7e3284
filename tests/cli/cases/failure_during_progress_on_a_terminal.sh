# On a terminal, a run that fails while its progress line shows erases the line first: the
# report then starts at the first column of a clean line, and the terminal shows what it shows
# of the same run with standard error a pipe, whose bytes are the report's as ever. The CSV is a
# FIFO that a reader of the case's own empties slowly; two thirds of the way the reader goes
# away, and (through the fault library) the disk is full. The fake system's tests show the same
# of the Windows build.
need_terminal
[ "${QLX2CSV_TARGET:-linux}" = windows ] &&
  skip "under Wine, a write to a FIFO whose reader has gone waits instead of failing"
perl -e 'srand(7); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (1 << 18))' >in.qlx
input in.qlx
qlx2csv in.qlx 8 >/dev/null
mv in.csv in.full
size=$(stat -c %s in.full)
rate=$((size / 3))
mkfifo in.csv
ways="reader_gone"
[ -n "${QLX2CSV_FAULT_LIB:-}" ] && ways="$ways disk_full"
for way in $ways; do
  command=($EXEC_PREFIX "$QLX2CSV" in.qlx 8)
  stop=""
  if [ "$way" = reader_gone ]; then
    stop=$((size * 2 / 3))
  else
    command=(env LD_PRELOAD="$QLX2CSV_FAULT_LIB" QLX2CSV_FAULT="write:csv:*:limit=$((size * 2 / 3))"
      "${command[@]}")
  fi
  slow_reader in.csv "$way.copy" "$rate" "" "$stop"
  on_terminal "$way.terminal" "${command[@]}"
  echo "$way on a terminal: status $?"
  wait
  progress_shown "$way.terminal"
  screen_of "$way.terminal" | tee "$way.screen"
  length=$(stat -c %s "$way.copy")
  cmp -s -n "$length" "$way.copy" in.full || echo "$way: the CSV is not a prefix of the text" >&2

  # Standard error a pipe: the report's bytes go to the case's own standard error.
  slow_reader in.csv "$way.copy" "$rate" "" "$stop"
  "${command[@]}" 2>&1 >"$way.out" | cat >"$way.err"
  echo "$way with standard error a pipe: status ${PIPESTATUS[0]}"
  wait
  cat "$way.err" >&2
  screen_of "$way.out" "$way.err" | cmp -s - "$way.screen" ||
    echo "$way: the terminal's screen is not that of the same run with standard error a pipe" >&2
done
echo 1 >"$RECORD/status"
