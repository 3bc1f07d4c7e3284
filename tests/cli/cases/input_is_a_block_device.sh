# A block device holds words as a file does (here a loop device over 1 MiB of words): it is
# read whole at its size, and converts as the file would. Read in parts, as inputs too large
# for memory are, no lease could guard it, and its writes move no time: the run refuses it with
# code 132 after the banner, before any CSV is made.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "block devices are named by Linux's /dev"
changes_the_machine "makes a loop device"
[ "$(id -u)" = 0 ] || skip "only root may make a loop device"
perl -e 'print pack("l<*", map { $_ * 7919 - 1000000 } 1 .. (1 << 18))' >file.qlx
input file.qlx
device=$(losetup --find --show --read-only file.qlx 2>&1) || skip "no loop device to be had: $device"
trap 'losetup -d "$device"' EXIT
ln -s "$device" device.qlx
qlx2csv file.qlx 4 >/dev/null
qlx2csv device.qlx 4
echo "status $?"
cmp -s device.csv file.csv && echo "the CSV is the file's" || echo "the CSV is not the file's"
if have_in_parts; then
  rm device.csv
  echo "== read in parts"
  qlx2csv_in_parts device.qlx 4 2>&1
  echo "status $?"
  expect_absent device.csv
fi
echo 0 >"$RECORD/status"
