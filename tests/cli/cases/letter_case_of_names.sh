# The banner shows the name upper-cased; the CSV keeps the argument's own letter case.
words DATA.Qlx 1 2 3 4 5 6 7 8
mkdir Sub.dir
words Sub.dir/Run.qlx -1 -2 -3 -4 -5 -6 -7 -8
words "my run.qlx" 5 6 7 8 9 10 11 12
qlx2csv DATA.Qlx
qlx2csv ./Sub.dir/Run.qlx 4
qlx2csv "my run.qlx" 2
expect_csv DATA.csv '1; 2; 3; 4; 5; 6; 7; 8; \r\n'
expect_csv Sub.dir/Run.csv '-1; -3; -5; -7; \r\n-2; -4; -6; -8; \r\n'
expect_csv "my run.csv" '5; 9; \r\n6; 10; \r\n7; 11; \r\n8; 12; \r\n'
ls -A
