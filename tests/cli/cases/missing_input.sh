# A missing file gives only the report; nothing is printed or created.
mkdir dir
: >plain
qlx2csv dir/nothere.qlx
qlx2csv nodir/nothere.qlx
qlx2csv plain/nothere.qlx
qlx2csv nothere.qlx
expect_absent nothere.csv dir/nothere.csv
