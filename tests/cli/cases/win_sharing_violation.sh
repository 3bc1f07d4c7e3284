# A file that another process holds open without sharing: the input is refused before the
# banner, the CSV after it.
windows_only
words in.qlx 1 2 3 4 5 6 7 8
hold() {
  $EXEC_PREFIX "$QLX2CSV_HOLD" "$1" ready &
  holder=$!
  while [ ! -e ready ]; do sleep 0.05; done
}
release() {
  rm ready
  wait "$holder"
}
hold in.qlx
qlx2csv in.qlx 2>&1
echo "status $?"
release
hold in.csv
qlx2csv in.qlx 2>&1
release
