# Backslashes and drive letters: relative, drive-relative, a missing directory, and a name
# whose last delimiter is a backslash.
windows_only
mkdir sub
words sub/Run.qlx 1 2 3 4 5 6 7 8
qlx2csv '.\sub\Run.qlx'
expect_csv sub/Run.csv '1; 2; 3; 4; 5; 6; 7; 8; \r\n'
qlx2csv 'Z:sub\Run.qlx' 2
expect_csv sub/Run.csv '1; 5; \r\n2; 6; \r\n3; 7; \r\n4; 8; \r\n'
qlx2csv 'sub\runs.qlx\data'
qlx2csv 'C:\no-such-directory\Run.qlx'
