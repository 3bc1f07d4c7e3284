# Writing the rows to a full device fails with the disk-full code.
words in.qlx 1 2 3 4 5 6 7 8
ln -s /dev/full in.csv
qlx2csv in.qlx
