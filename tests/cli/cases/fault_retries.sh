# Interrupted calls and partial transfers are retried, never reported: the CSV comes out whole.
words in.qlx $(seq -1000000 77777 1000000)
qlx2csv in.qlx 2 >/dev/null
mv in.csv expected.csv
for rules in write:csv:*:eintr write:csv:*:partial read:input:*:eintr read:input:*:partial \
  write:stdout:*:eintr write:stdout:*:partial; do
  rm -f in.csv
  with_faults "$rules" in.qlx 2 >/dev/null
  status=$?
  cmp -s in.csv expected.csv && echo "$rules: status $status, CSV whole" ||
    echo "$rules: status $status, CSV differs"
done
