# An input too large for memory, read in parts, that another process has open for writing when
# the run starts may change under it without moving its times (a write through a shared
# mapping moves none): it is refused as a file in use, after the banner and before any CSV is
# made or emptied. Read whole, such an input is one snapshot and converts. The Windows build
# keeps writers off the file it reads in parts by its sharing mode: one that holds the file open
# for writing (sharing it with readers and writers) is refused the same way.
have_in_parts || skip "no program that reads every input in parts"
make_words m.qlx 1 2 3 4 5 6 7 8
printf 'old text\r\n' >m.csv
if [ "${QLX2CSV_TARGET:-linux}" = windows ]; then
  $EXEC_PREFIX "$QLX2CSV_HOLD" m.qlx held writing &
  holder=$!
  while [ ! -e held ]; do sleep 0.05; done
  qlx2csv_in_parts m.qlx 2
  echo "status $?, the CSV: $(cat m.csv)"
  qlx2csv m.qlx 2
  echo "read whole: status $?, the CSV: $(tr -d '\r' <m.csv | tr '\n' ' ')"
  rm held
  wait "$holder"
  echo 0 >"$RECORD/status"
  exit 0
fi
$EXEC_PREFIX "$QLX2CSV_WRITE_THROUGH_MAPPING" m.qlx 4 mapped &
writer=$!
while [ ! -e mapped ]; do sleep 0.02; done
qlx2csv_in_parts m.qlx 2
echo "status $?, the CSV: $(cat m.csv)"
qlx2csv m.qlx 2
echo "read whole: status $?, the CSV: $(tr -d '\r' <m.csv | tr '\n' ' ')"
rm mapped
wait "$writer"
printf 'old text\r\n' >m.csv
exec 3>>m.qlx  # a descriptor open for writing, as an editor or a logger holds one
qlx2csv_in_parts m.qlx 2
status=$?
exec 3>&-
echo "open for writing: status $status, the CSV: $(cat m.csv)"
echo 0 >"$RECORD/status"
