# On a terminal, a run that takes seconds shows how far it is on one line of standard error,
# refreshed in place within the terminal's width, and erases the line before it ends: the
# terminal then shows what it shows of the same run with standard error elsewhere, the banner
# alone. With standard error a pipe, not a byte more is printed. Each run writes its CSV into a
# FIFO that a reader of the case's own empties in about three seconds: a small input, written
# on the writer's thread alone, a larger one with workers ahead of the writer, and the larger
# one read in parts.
need_terminal
perl -e 'srand(5); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (1 << 18))' >one.qlx
perl -e 'srand(6); print pack("l<*", map { int(rand(100)) } 1 .. (3 << 19))' >workers.qlx
input one.qlx workers.qlx
names="one workers"
if have_in_parts; then
  cp workers.qlx parts.qlx
  input parts.qlx
  names="$names parts"
fi
for name in $names; do
  program=$QLX2CSV
  [ "$name" = parts ] && program=$(in_parts_program)
  QLX2CSV=$program qlx2csv "$name.qlx" 8 >/dev/null
  mv "$name.csv" "$name.full"
  rate=$(($(stat -c %s "$name.full") / 3))
  mkfifo "$name.csv"

  slow_reader "$name.csv" "$name.copy" "$rate"
  # shellcheck disable=SC2086
  on_terminal "$name.terminal" $EXEC_PREFIX "$program" "$name.qlx" 8
  echo "$name on a terminal: status $?"
  wait
  cmp -s "$name.copy" "$name.full" || echo "$name on a terminal: the CSV differs" >&2
  progress_shown "$name.terminal"
  screen_of "$name.terminal" >"$name.screen"

  # Standard error a pipe, standard output a file, whose bytes go to the case's standard output.
  slow_reader "$name.csv" "$name.copy" "$rate"
  QLX2CSV=$program qlx2csv "$name.qlx" 8 2>&1 >"$name.out" | cat >"$name.err"
  echo "$name with standard error a pipe: status ${PIPESTATUS[0]}"
  wait
  cat "$name.out"
  cmp -s "$name.copy" "$name.full" || echo "$name with standard error a pipe: the CSV differs" >&2
  [ -s "$name.err" ] && { echo "$name printed on standard error:" >&2; od -c "$name.err" | head >&2; }
  screen_of "$name.out" "$name.err" | cmp -s - "$name.screen" ||
    echo "$name: the terminal's screen is not that of the same run with standard error a pipe" >&2
  cat "$name.screen"
done
