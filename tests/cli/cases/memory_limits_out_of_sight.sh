# A run that cannot see its memory group's limit, in a group too small for the input read whole:
# /proc hidden, the cgroup file system hidden, a chroot without /proc and one with it (where
# the cgroup mounts are out of sight), and a cgroup namespace with a memory hierarchy of its own
# mounted, the limit two levels above the namespace's root (cgroup v1's memory.stat tells it;
# v2 shows nothing above a namespace's root, and there the limit is the root's own).
# Each converts exactly, within the budget of the smallest group the program is made for where
# it sees no limit; none is killed.
need_memory_groups
command -v unshare >/dev/null || skip "no unshare (util-linux)"
unshare -m true 2>/dev/null || skip "cannot make a mount namespace"
mib=$((1 << 20))
mkdir -p root/bin root/w root/proc cgroup
cp "$QLX2CSV" root/bin/qlx2csv
for library in $(ldd "$QLX2CSV" 2>/dev/null | grep -o '/[^ ]*'); do
  mkdir -p "root${library%/*}" && cp "$library" "root$library"
done
truncate -s $((64 * mib)) root/w/in.qlx
perl -e 'open(my $f, "+<", "root/w/in.qlx") or die;
  for my $at (0, 20 << 20, (64 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
input root/w/in.qlx
"$QLX2CSV" root/w/in.qlx >/dev/null
mv root/w/in.csv whole.csv
memory_group $((48 * mib))
group=$memory_group_dir
memory_group_below "$group" level1 $((1 << 40))
memory_group_below "$memory_group_dir" level2 $((1 << 40))
deep=$memory_group_dir
for setting in "/proc hidden" "the cgroup file system hidden" "a chroot without /proc" \
  "a chroot with /proc" "a cgroup namespace of its own"; do
  printf 'an earlier run\r\n' >root/w/in.csv
  case $setting in
    "/proc hidden")
      in_memory_group "$group" unshare -m sh -c 'mount -t tmpfs none /proc && exec "$0" root/w/in.qlx' \
        "$QLX2CSV" ;;
    "the cgroup file system hidden")
      in_memory_group "$group" unshare -m sh -c \
        'mount -t tmpfs none /sys/fs/cgroup && exec "$0" root/w/in.qlx' "$QLX2CSV" ;;
    "a chroot without /proc") in_memory_group "$group" chroot root /bin/qlx2csv /w/in.qlx ;;
    "a chroot with /proc")
      in_memory_group "$group" unshare -m sh -c \
        'mount -t proc proc root/proc && exec chroot root /bin/qlx2csv /w/in.qlx' ;;
    "a cgroup namespace"*)
      unshare -C true 2>/dev/null || skip "cannot make a cgroup namespace"
      if [ -f "$deep/memory.limit_in_bytes" ]; then
        in_memory_group "$deep" unshare -C -m sh -c \
          'mount -t cgroup -o memory cgroup cgroup && exec "$0" root/w/in.qlx' "$QLX2CSV"
      else
        echo $((48 * mib)) >"$deep/memory.max"
        in_memory_group "$deep" unshare -C -m sh -c \
          'mount -t cgroup2 cgroup2 cgroup && exec "$0" root/w/in.qlx' "$QLX2CSV"
      fi ;;
  esac >/dev/null
  status=$?
  if [ "$status" = 0 ] && cmp -s root/w/in.csv whole.csv; then
    echo "$setting: exact"
  else
    echo "$setting: status $status, $(od -An -c root/w/in.csv | head -n 1)"
  fi
done
echo 0 >"$RECORD/status"
