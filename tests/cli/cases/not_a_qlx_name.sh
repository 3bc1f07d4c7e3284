# Names whose extension is not .QLX end the run at once, whether or not the file exists.
words notes.txt 1 2
words data 1 2
words data.QLXX 1 2
for name in notes.txt data data.QLXX 'c:\runs.qlx\data' 'runs.qlx/data' data.qlx. missing.txt; do
  qlx2csv "$name" 2 || echo "status $?"
done
ls -A
