# Three columns of four rows: row r holds the words r, 4 + r and 8 + r.
words run7.qlx 0 1 2 3 4 5 6 7 8 9 10 11
qlx2csv run7.qlx 3
expect_csv run7.csv '0; 4; 8; \r\n1; 5; 9; \r\n2; 6; 10; \r\n3; 7; 11; \r\n'
