# The CSV belongs to the run: standard output or standard error redirected to it would mix the
# banner or the report into its text, so such a CSV is refused with the sharing violation (the
# banner or the report is all it gets). A device is neither locked nor emptied: a CSV that is
# /dev/null while standard output is /dev/null too is written as any other.
# (The Windows build refuses such a CSV by its sharing mode, but only for handles that Windows
# opened: a Unix shell's redirection under Wine is a descriptor that Wine cannot compare.)
if [ "${QLX2CSV_TARGET:-linux}" = linux ]; then
  words in.qlx 1 2 3 4
  qlx2csv in.qlx 2 >in.csv 2>report
  echo "standard output to the CSV: status $?, the report:"
  cat report
  echo "the CSV:"
  cat in.csv
  qlx2csv in.qlx 2 >/dev/null 2>in.csv
  echo "standard error to the CSV: status $?, the CSV:"
  cat in.csv
fi
words null.qlx 5 6
ln -s /dev/null null.csv
qlx2csv null.qlx >/dev/null
echo "/dev/null as CSV and standard output: status $?"
