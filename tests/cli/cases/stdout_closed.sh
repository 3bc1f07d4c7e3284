# A closed standard output fails at the banner, and no file takes its place.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "a closed Unix descriptor has no Windows counterpart: Wine gives the program a standard output of its own"
words in.qlx 1 2
qlx2csv in.qlx >&-
expect_absent in.csv
