# A run in a memory group under a cgroup namespace of its own, entered after the hierarchy was
# mounted (unshare -C): /proc/self/cgroup shows the namespace's root, and the mount's root lies
# above it. The run finds its group all the same: an input too large for the group is read in
# parts and converts exactly, where read whole it would be killed.
need_memory_groups
command -v unshare >/dev/null || skip "no unshare (util-linux)"
memory_group $((48 << 20))
unshare -C true 2>/dev/null || skip "cannot make a cgroup namespace"
truncate -s 64M in.qlx
perl -e 'open(my $f, "+<", "in.qlx") or die;
  for my $at (0, 20 << 20, (64 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input in.qlx
"$QLX2CSV" in.qlx >/dev/null
mv in.csv whole.csv
in_memory_group "$memory_group_dir" unshare -C sh -c \
  'grep -q ":memory:/$\|^0::/$" /proc/self/cgroup || echo "no namespace root in /proc/self/cgroup" >&2
   exec "$0" in.qlx >/dev/null' "$QLX2CSV"
echo "status $?"
cmp -s in.csv whole.csv && echo "the bytes of the whole read"
echo 0 >"$RECORD/status"
