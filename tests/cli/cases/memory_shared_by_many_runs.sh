# Runs that share the memory of their groups convert side by side, each within the room that
# those before it left, and wait for room where there is none: none is killed, none refused.
# A tree: four runs at once in two sibling groups under a limited parent, which alone
# could take the parent's memory twice over; then twenty-four runs at once in one small group,
# more than its memory holds at the floor of each: they take turns. Every CSV is the one a run
# alone makes.
need_memory_groups
mib=$((1 << 20))
make_input() {  # FILE MIB: a sparse input with words at its start, middle and end
  truncate -s $(($2 * mib)) "$1"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die;
    for my $at (0, $ARGV[1] << 19, ($ARGV[1] << 20) - 64) { seek($f, $at, 0); print $f pack("l<*", -8 .. 7) }' "$1" "$2"
}
# start_in GROUP FILE...: starts a run of each file in the group, in the background.
start_in() {
  local group=$1 file
  shift
  for file in "$@"; do
    in_memory_group "$group" sh -c '"$0" "$1" >/dev/null; echo "$?" >"$1.status"' "$QLX2CSV" "$file" &
  done
}
# outcomes FILE...: once the runs are done, how many ended each way: status, and whether the
# CSV is the one a run alone made.
outcomes() {
  local file
  wait
  for file in "$@"; do
    if [ "$(cat "$file.status")" = 0 ] && [ "$(md5sum <"${file%.qlx}.csv")" = "$expected" ]; then
      echo "status 0, the CSV of a run alone"
    else
      echo "status $(cat "$file.status")"
    fi
    rm -f "$file.status" "${file%.qlx}.csv"
  done | sort | uniq -c | sed 's/^ */  /'
}

make_input tree.qlx 64
input tree.qlx
"$QLX2CSV" tree.qlx >/dev/null
expected=$(md5sum <tree.csv)
for i in 1 2 3 4; do ln tree.qlx "tree$i.qlx"; done
memory_group $((96 * mib))
parent=$memory_group_dir
memory_group_below "$parent" left $((88 * mib))
left=$memory_group_dir
memory_group_below "$parent" right $((88 * mib))
right=$memory_group_dir
for round in 1 2; do
  echo "round $round: two runs in each of two 88 MiB groups below one of 96 MiB:"
  start_in "$left" tree1.qlx tree2.qlx
  start_in "$right" tree3.qlx tree4.qlx
  outcomes tree1.qlx tree2.qlx tree3.qlx tree4.qlx
done

make_input many.qlx 24
input many.qlx
"$QLX2CSV" many.qlx >/dev/null
expected=$(md5sum <many.csv)
names=()
for i in $(seq 1 24); do ln many.qlx "many$i.qlx" && names+=("many$i.qlx"); done
memory_group $((48 * mib))
echo "twenty-four runs at once in a 48 MiB group:"
start_in "$memory_group_dir" "${names[@]}"
outcomes "${names[@]}"
echo 0 >"$RECORD/status"
