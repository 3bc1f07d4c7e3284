# Many runs sharing memory groups, at the sizes users meet: two sibling groups of 150 MiB below
# a parent of 160 MiB, two runs of 300 MiB inputs in each at once (two rounds); fifty runs of
# 100 MiB inputs at once in a group of 128 MiB, their CSVs FIFOs read outside the group; and
# the man page's xargs -P"$(nproc)" over fifty such files in a group of 64 MiB. Every run
# converts exactly, with status 0: none is killed, none refused. Their times go to the log.
need_memory_groups
mib=$((1 << 20))
make_input() {  # FILE MIB: a sparse input with words at its start, middle and end
  truncate -s $(($2 * mib)) "$1"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die;
    for my $at (0, $ARGV[1] << 19, ($ARGV[1] << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }' "$1" "$2"
}
# outcomes FILE...: how many runs ended each way, from FILE.status and the CSV's hash in
# FILE.hash (or the CSV itself).
outcomes() {
  local file hash
  for file in "$@"; do
    if [ -f "$file.hash" ]; then hash=$(cat "$file.hash"); else hash=$(md5sum <"${file%.qlx}.csv"); fi
    if [ "$(cat "$file.status")" = 0 ] && [ "$hash" = "$expected" ]; then
      echo "status 0, the CSV of a run alone"
    else
      echo "status $(cat "$file.status")"
    fi
    rm -f "$file.status" "$file.hash" "${file%.qlx}.csv"
  done | sort | uniq -c | sed 's/^ */  /'
}
run_in() {  # GROUP FILE: a run in the group, its status in FILE.status
  in_memory_group "$1" sh -c '"$0" "$1" >/dev/null; echo "$?" >"$1.status"' "$QLX2CSV" "$2"
}

make_input tree.qlx 300
"$QLX2CSV" tree.qlx >/dev/null
expected=$(md5sum <tree.csv)
for i in 1 2 3 4; do ln tree.qlx "tree$i.qlx"; done
memory_group $((160 * mib))
parent=$memory_group_dir
memory_group_below "$parent" left $((150 * mib))
left=$memory_group_dir
memory_group_below "$parent" right $((150 * mib))
right=$memory_group_dir
for round in 1 2; do
  start=$(date +%s%N)
  run_in "$left" tree1.qlx & run_in "$left" tree2.qlx &
  run_in "$right" tree3.qlx & run_in "$right" tree4.qlx &
  wait
  note "siblings, round $round: $((($(date +%s%N) - start) / 1000000)) ms"
  echo "round $round, two runs in each of two 150 MiB groups below one of 160 MiB:"
  outcomes tree1.qlx tree2.qlx tree3.qlx tree4.qlx
done
rm tree*.qlx

make_input many.qlx 100
"$QLX2CSV" many.qlx >/dev/null
expected=$(md5sum <many.csv)
rm many.csv
names=()
readers=()
for i in $(seq 1 50); do
  ln many.qlx "many$i.qlx" && mkfifo "many$i.csv" && names+=("many$i.qlx")
  md5sum <"many$i.csv" >"many$i.qlx.hash" &
  readers+=($!)
done
memory_group $((128 * mib))
start=$(date +%s%N)
runs=()
for name in "${names[@]}"; do
  run_in "$memory_group_dir" "$name" &
  runs+=($!)
done
wait "${runs[@]}"
# A reader whose run never opened its FIFO is let go (an open for reading and writing does
# not wait for a reader).
for name in "${names[@]}"; do exec 3<>"${name%.qlx}.csv" && exec 3>&-; done
wait "${readers[@]}"
note "fifty runs at once in 128 MiB: $((($(date +%s%N) - start) / 1000000)) ms"
echo "fifty runs at once in a 128 MiB group, into FIFOs:"
outcomes "${names[@]}"

memory_group $((64 * mib))
start=$(date +%s%N)
in_memory_group "$memory_group_dir" sh -c 'printf "%s\0" many*.qlx |
  xargs -0 -n1 -P"$(nproc)" sh -c '\''"$0" "$1" >/dev/null; echo "$?" >"$1.status"'\'' "$0"' "$QLX2CSV"
note "fifty runs by xargs -P$(nproc) in 64 MiB: $((($(date +%s%N) - start) / 1000000)) ms"
echo "fifty runs by xargs -P\"\$(nproc)\" in a 64 MiB group, into files:"
outcomes "${names[@]}"
echo 0 >"$RECORD/status"
