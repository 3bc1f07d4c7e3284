# The CSV exists, emptied, before the count is read; an existing one is replaced.
words in.qlx 1 2 3 4
printf 'old text\r\n' >in.csv
qlx2csv in.qlx abc
expect_csv in.csv ''
