# Each system call of the run fails in turn; what was printed, the CSV and the report are
# those of the stage it fails in. Errors: 2 ENOENT, 5 EIO, 24 EMFILE, 28 ENOSPC.
words in.qlx 1 -2 3 -4 5 -6 7 -8 9 -10 11 -12 13 -14 15 -16
for rules in \
  open:input:1:2 open:input:1:24 fstat:input:1:5 fstat:input:2:5 \
  read:input:1:5 read:input:1:short close:input:1:5 \
  open:csv:1:28 fstat:csv:1:5 write:csv:1:28 write:csv:1:zero close:csv:1:5; do
  rm -f in.csv
  echo "== $rules"
  with_faults "$rules" in.qlx 2>&1
  show_run $? in.csv
done
# A console-like standard output: every banner line is written and checked; a write that
# takes nothing fails rather than being retried forever.
for rule in write:stdout:{1..5}:28 write:stdout:1:zero; do
  rm -f in.csv
  echo "== $rule, standard output /dev/null"
  with_faults "$rule" in.qlx 2>&1 >/dev/null
  show_run $? in.csv
done
