# An input that may not be read is refused before the banner.
words in.qlx 1 2
chmod 000 in.qlx
qlx2csv_unprivileged in.qlx
expect_absent in.csv
