# Rows wider than the memory for reading in parts are read and written in column ranges, a
# part of a row at a time: the bytes of the whole read, for rows of a few ranges and rows of
# many, few rows and many.
have_in_parts || skip "no program that reads every input in parts"
perl -e 'srand(5); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (600 * 1000))' >in.qlx
input in.qlx
for columns in 100000 300000 600000 150001; do
  qlx2csv in.qlx "$columns" >/dev/null
  mv in.csv whole.csv
  QLX2CSV_TEST_IN_PARTS=$((8 << 20)) qlx2csv_in_parts in.qlx "$columns" >/dev/null
  cmp -s in.csv whole.csv && same="the bytes of the whole read" || same="other bytes"
  echo "$columns columns in parts: status $(cat "$RECORD/status"), $same"
done
