# A CSV name that names the input itself, by a hard or a symbolic link. The input is read whole
# and closed before the CSV is created, so the run converts it and the CSV text takes the
# words' place. Read in parts (as inputs too large for memory are), the run refuses such a CSV
# with the sharing violation before emptying anything: the input stays whole.
make_words hard.qlx 10 20 30 40
make_words soft.qlx -1 -2 -3 -4
ln hard.qlx hard.csv
ln -s soft.qlx soft.csv
for name in hard soft; do
  qlx2csv $name.qlx 2 2>&1
  echo "status $?"
done
expect_csv hard.qlx '10; 30; \r\n20; 40; \r\n'
expect_csv soft.qlx '-1; -3; \r\n-2; -4; \r\n'
if have_in_parts; then
  for name in hard soft; do
    rm -f $name.qlx $name.csv
    words $name.qlx 10 20 30 40
  done
  ln hard.qlx hard.csv
  ln -s soft.qlx soft.csv
  for name in hard soft; do
    echo "== read in parts"
    qlx2csv_in_parts $name.qlx 2 2>&1
    echo "status $?"
  done
fi
echo 0 >"$RECORD/status"  # each run's status is in the output
