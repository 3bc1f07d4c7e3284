# Only the second of exactly two arguments sets the column count; a count of zero or less, or
# one of more columns than the file has words, writes no row, and nothing outside the data is
# read. Each run shows its status and its CSV's bytes (CR and LF as \r and \n), then what it
# wrote on standard error; on standard output every run prints the banner of the first.
words in.qlx $(seq 0 31)
run() {
  rm -f in.csv
  qlx2csv in.qlx "$@" >out 2>err
  local status=$?
  if [ -e in.csv ]; then
    echo "[$*] status $status: $(perl -0777 -pe 's/\r/\\r/g; s/\n/\\n/g' in.csv)"
  else
    echo "[$*] status $status, no in.csv"
  fi
  cat err
  if [ ! -e banner ]; then
    cat out
    mv out banner
  elif ! cmp -s out banner; then
    echo "standard output differs:"
    cat out
  fi
}
run ' 16'
run '$10'
run 0x10
run x10
run +7
run 3 3
run 3 4 5
run -3
run -536870912
run 536870912
run 2147483647
run 0x7FFFFFFF
run -2147483648
run 0xFFFFFFFF
run '16 '
run abc
run 1.5
run 0x
run 0
