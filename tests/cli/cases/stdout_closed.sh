# A closed standard output fails at the banner, and no file takes its place.
words in.qlx 1 2
qlx2csv in.qlx >&-
expect_absent in.csv
