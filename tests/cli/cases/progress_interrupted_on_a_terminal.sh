# On a terminal, Ctrl+C while the progress line shows erases the line, and the run then ends as
# Ctrl+C always ended it: by SIGINT (status 130 from a shell), or in the Windows build with
# STATUS_CONTROL_C_EXIT (58 as a Unix status under Wine), the CSV a prefix of its text. The
# terminal shows the banner alone: the echo of the key (^C), which lands after the line, goes
# with it. Once as the terminal's key, once as the signal that its key sends the foreground, on
# a terminal of 44 columns, where the line leaves out the text written and its rate.
need_terminal
perl -e 'srand(8); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (1 << 18))' >in.qlx
input in.qlx
qlx2csv in.qlx 8 >/dev/null
mv in.csv in.full
rate=$(($(stat -c %s in.full) / 3))
mkfifo in.csv
# After two refreshes of the line.
twice='of the rows[^\r]*\r[^\r]*of the rows'
for way in --ctrl-c-after --interrupt-after; do
  slow_reader in.csv "in$way.copy" "$rate"
  # shellcheck disable=SC2086
  on_terminal --columns 44 "$way" "$twice" "in$way.terminal" $EXEC_PREFIX "$QLX2CSV" in.qlx 8
  echo "${way#--} on a terminal: status $?"
  wait
  progress_shown "in$way.terminal" --columns 44
  screen_of --columns 44 "in$way.terminal"
  length=$(stat -c %s "in$way.copy")
  [ "$length" -lt "$(stat -c %s in.full)" ] || echo "${way#--}: the run was not stopped" >&2
  cmp -s -n "$length" "in$way.copy" in.full || echo "${way#--}: the CSV is not a prefix of the text" >&2
done
echo 0 >"$RECORD/status"
