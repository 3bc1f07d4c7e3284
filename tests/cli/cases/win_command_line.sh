# The raw command line is split by the program's own rules: quotes inside words, unclosed
# quotes, empty quote pairs, tabs, and backslashes that escape nothing. The second argument
# shows in the report as the program split it.
windows_only
words in.qlx 1 2 3 4 5 6 7 8
for line in \
  'qlx2csv in.qlx a"b c"d' \
  'qlx2csv in.qlx "unclosed 3' \
  'qlx2csv "" in.qlx "" 9x ""' \
  'qlx2csv\tin.qlx\t"\t7\t"' \
  'qlx2csv in.qlx a\\"b c\\"' \
  'qlx2csv in.qlx a""b' \
  '"qlx2csv" "in.qlx" "2"' \
  'qlx2csv in.qlx 2 3'; do
  raw_command_line "$line" 2>&1
  echo "status $?"
done
expect_csv in.csv '1; 2; 3; 4; 5; 6; 7; 8; \r\n'
