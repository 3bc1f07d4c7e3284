# A memory budget below what reading in parts needs at the least, as a container's or a job
# object's limit makes it (here the tests' program's own budget, which any system can give): an
# 8 TiB input gets the banner, then Out of memory, before the CSV is touched: no CSV made, and
# an existing one as it was.
have_in_parts || skip "no program that takes a budget of the case's"
truncate -s 8T huge.qlx
QLX2CSV_TEST_BUDGET=$((8 << 20)) qlx2csv_in_parts huge.qlx
expect_absent huge.csv
printf 'an earlier run\r\n' >huge.csv
QLX2CSV_TEST_BUDGET=$((8 << 20)) qlx2csv_in_parts huge.qlx
expect_csv huge.csv 'an earlier run\r\n'
