# Without a file name there is nothing to do; empty arguments do not count.
qlx2csv
qlx2csv "" ""
ls -A
