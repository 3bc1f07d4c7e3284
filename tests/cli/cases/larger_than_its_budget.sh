# An input larger than the memory budget allows to hold is read in parts within the budget, as
# one in a container or a job object with a limit is (here the tests' program's own budget,
# which any system can give): the bytes of the whole read, for narrow rows and wide ones.
have_in_parts || skip "no program that takes a budget of the case's"
perl -e 'srand(11); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (6 << 20))' >in.qlx
input in.qlx
for columns in 8 70000; do
  qlx2csv in.qlx "$columns" >/dev/null
  mv in.csv whole.csv
  QLX2CSV_TEST_BUDGET=$((32 << 20)) qlx2csv_in_parts in.qlx "$columns" >/dev/null
  cmp -s in.csv whole.csv && same="the bytes of the whole read" || same="other bytes"
  echo "$columns columns, a budget of 32 MiB: status $(cat "$RECORD/status"), $same"
done
