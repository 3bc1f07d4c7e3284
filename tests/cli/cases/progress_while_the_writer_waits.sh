# On a terminal, the progress line shows while the writer is blocked in a write: the CSV is a
# FIFO whose reader reads nothing until the line has shown, so that no write can finish before
# it (the line has its own thread). Then the reader empties it and the run ends, the line erased
# and the CSV whole.
need_terminal
perl -e 'srand(9); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (1 << 18))' >in.qlx
input in.qlx
qlx2csv in.qlx 8 >/dev/null
mv in.csv in.full
mkfifo in.csv
slow_reader in.csv in.copy $(($(stat -c %s in.full) * 4)) go
# shellcheck disable=SC2086
on_terminal --when 'of the rows' --touch go --deadline 30 in.terminal $EXEC_PREFIX "$QLX2CSV" in.qlx 8
echo "on a terminal: status $?"
wait
cmp -s in.copy in.full || echo "the CSV differs" >&2
progress_shown in.terminal --least 1
screen_of in.terminal
