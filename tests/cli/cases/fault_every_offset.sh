# A full disk at every byte offset of the CSV: the file keeps exactly the text that reached it,
# and the run fails with the disk-full code; with room for all of it, the run succeeds.
words in.qlx 5 -60 700 -8000 90000 -100000 2147483647 -2147483648 0 1 -1 42
qlx2csv in.qlx 3 >/dev/null
mv in.csv expected.csv
size=$(stat -c %s expected.csv)
bad=0
for limit in $(seq 0 $((size - 1))); do
  with_faults "write:csv:*:limit=$limit" in.qlx 3 >/dev/null 2>report
  status=$?
  if [ $status != 1 ] || ! cmp -s in.csv <(head -c "$limit" expected.csv) ||
    ! grep -q 'I/O error 112\.' report; then
    echo "offset $limit: status $status, $(stat -c %s in.csv) bytes"
    bad=1
  fi
done
[ $bad = 0 ] && echo "every offset below $size bytes: exactly that many bytes, I/O error 112"
with_faults "write:csv:*:limit=$size" in.qlx 3 >/dev/null
echo "room for $size bytes: status $?, CSV $(cmp -s in.csv expected.csv && echo whole)"
