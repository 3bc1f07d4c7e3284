# An input that may not be read is refused before the banner. Its mode is given back afterwards,
# so that the check that it is unchanged can read it, run as root or not.
words in.qlx 1 2
chmod 000 in.qlx
qlx2csv_unprivileged in.qlx
chmod 644 in.qlx
expect_absent in.csv
