# Buffered banner lines go out at the end of the process, unchecked: a pipe whose reader has
# gone changes neither the status nor the CSV.
words in.qlx 1 2 3 4
perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV or die' \
  -- bash -c 'source "$CLI_DIR/common.sh"; qlx2csv in.qlx 2'
expect_csv in.csv '1; 3; \r\n2; 4; \r\n'
