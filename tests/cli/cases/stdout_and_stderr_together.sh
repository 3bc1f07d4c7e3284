# With both streams in one file, the banner stands before the report.
words in.qlx 1 2
qlx2csv in.qlx 0 >both 2>&1
cat both
