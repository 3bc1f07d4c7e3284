# Another user who may read a memory group's limit file can lock it for as long as they like:
# a run in that group, which takes its hold on the file while it claims its memory, waits for
# it a few seconds at the most, then claims the least it needs without it, and converts.
need_memory_groups
command -v flock >/dev/null || skip "no flock (util-linux)"
mib=$((1 << 20))
truncate -s $((48 * mib)) in.qlx
perl -e 'open(my $f, "+<", "in.qlx") or die;
  for my $at (0, 20 << 20, (48 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input in.qlx
"$QLX2CSV" in.qlx >/dev/null
mv in.csv alone.csv
memory_group $((48 * mib))
limit_file=$memory_group_dir/memory.limit_in_bytes
[ -f "$limit_file" ] || limit_file=$memory_group_dir/memory.max
"${as_unprivileged[@]}" flock -x "$limit_file" sleep 300 &
locker=$!
# The locker and the command it runs, which holds the lock with it.
stop_locker() {
  kill $(pgrep -P "$locker") "$locker" 2>/dev/null
  wait "$locker" 2>/dev/null
}
trap 'stop_locker; memory_groups_remove' EXIT
# Locked once flock has the lock: an unlocked try of our own fails.
for _ in $(seq 100); do flock -n -x "$limit_file" true || break; sleep 0.05; done
flock -n -x "$limit_file" true && skip "the other user's lock was not taken"
start=$(date +%s%N)
in_memory_group "$memory_group_dir" "$QLX2CSV" in.qlx >/dev/null
echo "status $?"
milliseconds=$((($(date +%s%N) - start) / 1000000))
note "converted in $milliseconds ms with the group's file locked by another user"
cmp -s in.csv alone.csv && echo "the CSV of a run alone"
# Delayed by the wait for the hold, a few seconds, and never held up for the lock's time.
[ "$milliseconds" -lt 60000 ] || echo "the run took $milliseconds ms" >&2
echo 0 >"$RECORD/status"
