# Backslashes and a drive-like prefix are ordinary bytes of a Linux name; the extension rule
# still sees them as delimiters.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "a Windows name of this form is a path there"
words 'c:\Temp\Run.qlx' 1 2 3 4 5 6 7 8
qlx2csv 'c:\Temp\Run.qlx'
expect_csv 'c:\Temp\Run.csv' '1; 2; 3; 4; 5; 6; 7; 8; \r\n'
