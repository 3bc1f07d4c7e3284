# The man page's ways of converting many files, taken from it and run as a shell reads them,
# over names with blanks, a leading dash and upper-case extensions, and one file whose CSV name
# is taken by a directory: every CSV is written, and the file that fails is named after its
# report. The loop calls the qlx2csv of these cases; the xargs form finds the program on PATH,
# as a user's shell does.
# (The helpers are given ./-dash: the name alone would read as an option to the tools they call.)
words 'with blank.qlx' 1 2 3 4 5 6
words ./-dash.qlx -1 -2 -3
words UPPER.QLX 7 8 9 10 11 12
words Mixed.Qlx 2147483647 -2147483648 0
words 'zz bad.qlx' 5 6 7
mkdir 'zz bad.csv'
mkdir "$SCRATCH/bin"
printf '#!/bin/sh\nexec %s %q "$@"\n' "$EXEC_PREFIX" "$QLX2CSV" >"$SCRATCH/bin/qlx2csv"
chmod 755 "$SCRATCH/bin/qlx2csv"
PATH=$SCRATCH/bin:$PATH
check_csvs() {  # the CSVs a run wrote, each checked and removed
  expect_csv 'with blank.csv' '1; 3; 5; \r\n2; 4; 6; \r\n'
  expect_csv ./-dash.csv '-1; -2; -3; \r\n'
  expect_csv UPPER.csv '7; 9; 11; \r\n8; 10; 12; \r\n'
  expect_csv Mixed.csv '2147483647; -2147483648; 0; \r\n'
  rm -- 'with blank.csv' -dash.csv UPPER.csv Mixed.csv
  [ -d 'zz bad.csv' ] || echo "zz bad.csv is no longer a directory" >&2
}

# documented START: the man page's command line that begins with START, its escapes read.
documented() {
  START=$1 perl -ne 's/\\\(aq/\x27/g; s/\\\(dq/"/g; s/\\-/-/g; s/\\e/\\/g;
    if (index($_, $ENV{START}) == 0) { print; exit }' "$CLI_DIR/../../man/qlx2csv.1"
}
loop=$(documented 'for f in ')
parallel=$(documented "find . -iname '*.qlx' -print0 | xargs ")

printf '$ %s\n' "$loop"
eval "$loop"
check_csvs

printf '$ %s\n' "$parallel"
eval "$parallel"
echo "status $?"
check_csvs
