words in.qlx 1 2 3 4
qlx2csv in.qlx 0
expect_csv in.csv ''
