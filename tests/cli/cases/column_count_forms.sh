# Only the second of exactly two arguments sets the column count.
words in.qlx $(seq 0 31)
run() {
  qlx2csv in.qlx "$@" >/dev/null 2>&1
  echo "[$*] status $?: $(tr -d '\r' <in.csv | head -n 1)"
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
run 2147483647
run 0xFFFFFFFF
run '16 '
run abc
run 1.5
run 0x
run 0
