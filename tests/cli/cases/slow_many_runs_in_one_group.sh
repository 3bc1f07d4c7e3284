# Ten runs at once in one memory group of 1 GiB (xargs -P10, as in a container), each of an
# input of 150 MiB that alone would be read whole: each takes the group's budget in turn, so
# that it counts the memory of the runs before it, and all convert exactly within a minute,
# into files on disk; none is killed.
need_memory_groups
memory_group $((1 << 30))
truncate -s 150M 0.qlx
perl -e 'open(my $f, "+<", "0.qlx") or die;
  for my $at (0, 77 << 20, (150 << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }'
for i in 1 2 3 4 5 6 7 8 9; do cp --sparse=always 0.qlx "$i.qlx"; done
"$QLX2CSV" 0.qlx >/dev/null
expected=$(md5sum <0.csv)
rm 0.csv
start=$(date +%s)
in_memory_group "$memory_group_dir" sh -c \
  'printf "%s\n" [0-9].qlx | xargs -P10 -n1 sh -c '\''"$0" "$1" >/dev/null; echo "$?"'\'' "$1"' \
  sh "$QLX2CSV" | sort | uniq -c | sed 's/^ */statuses: /'
seconds=$(($(date +%s) - start))
note "ten runs in $seconds s"
[ "$seconds" -le 60 ] || echo "ten runs took $seconds s" >&2
for i in 0 1 2 3 4 5 6 7 8 9; do
  [ "$(md5sum <"$i.csv")" = "$expected" ] || echo "$i.csv differs from the CSV of a run alone" >&2
done
echo 0 >"$RECORD/status"
