# A directory of that name is refused at the open, before the banner.
mkdir runs.qlx
qlx2csv runs.qlx
expect_absent runs.csv
