# A CSV that another process holds, as another run converting into it does: refused with the
# sharing violation after the banner, and left exactly as it was. Two runs into one file can
# no longer both report success over a file that neither wrote.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "the Windows build refuses by its sharing mode: see win_sharing_violation"
words in.qlx 1 2 3 4
printf 'written by another run\r\n' >in.csv
flock in.csv sh -c 'touch held; while [ -e held ]; do sleep 0.02; done' &
holder=$!
while [ ! -e held ]; do sleep 0.02; done
qlx2csv in.qlx 2
rm held
wait "$holder"
expect_csv in.csv 'written by another run\r\n'
