# Each system call of the run fails in turn; what was printed, the CSV and the report are
# those of the stage it fails in. Errors: 2 ENOENT, 5 EIO, 12 ENOMEM, 24 EMFILE, 28 ENOSPC.
words in.qlx 1 -2 3 -4 5 -6 7 -8 9 -10 11 -12 13 -14 15 -16
for rules in \
  open:input:1:2 open:input:1:24 fstat:input:1:5 fstat:input:2:5 \
  mmap:input:1:12,read:input:1:5 mmap:input:1:12,read:input:1:short close:input:1:5 \
  open:csv:1:28 fstat:csv:1:5 write:csv:1:28 close:csv:1:5; do
  rm -f in.csv
  echo "== $rules"
  with_faults "$rules" in.qlx 2>&1
  show_run $? in.csv
done
# A console-like standard output: every banner line is written and checked.
for line in 1 2 3 4 5; do
  rm -f in.csv
  echo "== write:stdout:$line:28, standard output /dev/null"
  with_faults "write:stdout:$line:28" in.qlx 2>&1 >/dev/null
  show_run $? in.csv
done
