# The report names the executable as it is now called.
cp "$QLX2CSV" ./convert-runs
QLX2CSV=$PWD/convert-runs
qlx2csv missing.qlx
