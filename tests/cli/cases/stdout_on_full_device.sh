# A console-like standard output gets each banner line checked: the first one fails.
words in.qlx 1 2
qlx2csv in.qlx >/dev/full
expect_absent in.csv
