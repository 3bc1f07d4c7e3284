words in.qlx 1 2
mkdir in.csv
qlx2csv in.qlx
