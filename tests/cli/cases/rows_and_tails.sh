# The row count is the size divided by the record width; bytes after the last record are not read.
perl -e 'print pack("l<*", 0..16), "\xAA\xBB"' >tail.qlx
input tail.qlx
qlx2csv tail.qlx
expect_csv tail.csv '0; 2; 4; 6; 8; 10; 12; 14; \r\n1; 3; 5; 7; 9; 11; 13; 15; \r\n'
perl -e 'print "\x01" x 31' >short.qlx
input short.qlx
qlx2csv short.qlx
expect_csv short.csv ''
perl -e 'print pack("H*", "00000080ffffffffffffff7f010203040000000080969800")' >extremes.qlx
input extremes.qlx
qlx2csv extremes.qlx 1
expect_csv extremes.csv '-2147483648; \r\n-1; \r\n2147483647; \r\n67305985; \r\n0; \r\n10000000; \r\n'
