# A file that delivers fewer bytes than its size says.
[ -r /sys/kernel/mm/transparent_hugepage/enabled ] || skip "no sysfs attribute to read"
ln -s /sys/kernel/mm/transparent_hugepage/enabled short.qlx
qlx2csv short.qlx
expect_absent short.csv
