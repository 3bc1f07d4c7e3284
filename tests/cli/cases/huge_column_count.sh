# More columns than the file has words: no rows, and nothing outside the data is read.
words in.qlx 1 2 3 4
qlx2csv in.qlx 536870912
expect_csv in.csv ''
qlx2csv in.qlx 0x7FFFFFFF
expect_csv in.csv ''
qlx2csv in.qlx -2147483648
expect_csv in.csv ''
