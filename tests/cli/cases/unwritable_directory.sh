# The CSV cannot be created in a directory that may not be written.
mkdir locked
words locked/in.qlx 1 2
chmod 555 locked
qlx2csv_unprivileged locked/in.qlx
expect_absent locked/in.csv
