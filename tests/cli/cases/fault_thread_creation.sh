# The system refuses every thread after the first N: the run starts no more readers or workers
# than it is given and does the rest on its own thread, with the same CSV and status. 32 MiB of
# words are read in parts on up to four threads, and their 100 MB of CSV are formatted by up to
# three workers: N from 0 to 8 covers every start of either.
[[ "$EXEC_PREFIX" == *valgrind* ]] && skip "tens of megabytes take minutes under valgrind"
need_faults
perl -e 'srand(11); print pack("l<*", map { int(rand(2 ** 32)) - 2 ** 31 } 1 .. (8 << 20))' >t.qlx
input t.qlx
qlx2csv t.qlx 8 >/dev/null
mv t.csv full.csv
for started in 0 1 2 3 4 5 6 7 8; do
  rm -f t.csv
  with_faults "thread:any:$started:11" t.qlx 8 >/dev/null
  status=$?
  cmp -s t.csv full.csv && csv="the same CSV" || csv="a different CSV"
  echo "threads refused after $started: status $status, $csv"
done
