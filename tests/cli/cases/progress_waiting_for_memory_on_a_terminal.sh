# On a terminal, a run that waits over a second for its memory says so on its progress line
# until it has it, and then erases the line. Runs in one memory group take their memory one
# after another under a lock of the group's limit file: here another process holds it for two
# and a half seconds, in a group of 64 MiB, where the run's budget is that group's.
need_terminal
memory_group $((64 << 20))
perl -e 'print pack("l<*", 0 .. (2 << 20) - 1)' >in.qlx
input in.qlx
qlx2csv in.qlx 8 >/dev/null
mv in.csv in.full
limit=$memory_group_dir/memory.limit_in_bytes
[ -f "$limit" ] || limit=$memory_group_dir/memory.max
flock -x "$limit" sh -c ': >held; sleep 2.5' &
until [ -f held ]; do sleep 0.01; done
on_terminal in.terminal sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh \
  "$memory_group_dir" $EXEC_PREFIX "$QLX2CSV" in.qlx 8
echo "on a terminal: status $?"
wait
cmp -s in.csv in.full || echo "the CSV differs" >&2
progress_shown in.terminal --least 1 --expect "Waiting for memory"
screen_of in.terminal
