# A write that fails while the workers are formatting ahead: the run ends with that write's
# report and status, the CSV holding exactly what reached the file (a prefix of the text), and
# nothing after it. 6 MiB of words, 19 MB of CSV: the workers' ring is full when it fails.
perl -e 'print pack("l<*", map { $_ * 2654435761 % 4294967296 - 2147483648 } 0 .. (3 << 19) - 1)' >w.qlx
input w.qlx
qlx2csv w.qlx 8 >/dev/null
mv w.csv full.csv
for limit in 0 1 2097151 2097152 2097153 4000000; do
  with_faults "write:csv:*:limit=$limit" w.qlx 8 >/dev/null 2>report
  status=$?
  if [ $status = 1 ] && cmp -s w.csv <(head -c "$limit" full.csv) && grep -q 'I/O error 112\.' report; then
    echo "full disk after $limit bytes: status 1, exactly $limit bytes, I/O error 112"
  else
    echo "full disk after $limit bytes: status $status, $(stat -c %s w.csv) bytes"
  fi
done
for rules in write:csv:2:5 write:csv:2:zero write:csv:*:eintr write:csv:*:partial; do
  with_faults "$rules" w.qlx 8 >/dev/null 2>report
  status=$?
  if cmp -s w.csv full.csv; then
    echo "$rules: status $status, CSV whole"
  elif cmp -s w.csv <(head -c "$(stat -c %s w.csv)" full.csv); then
    echo "$rules: status $status, a prefix of the CSV, $(grep -v '^Exception' report | head -n 1)"
  else
    echo "$rules: status $status, not a prefix of the CSV"
  fi
done
