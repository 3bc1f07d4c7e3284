# An empty QLX file gives an empty CSV file.
: >empty.qlx
input empty.qlx
qlx2csv empty.qlx 3
expect_csv empty.csv ''
