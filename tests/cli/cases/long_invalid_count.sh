# The report is cut to 1,023 bytes, then ends with one more CR LF.
words in.qlx 1 2
qlx2csv in.qlx "$(printf '%05000d' 7)x" 2>report
echo "report of $(wc -c <report) bytes"
head -n 2 report | cut -c 1-80
tail -c 8 report | od -An -c
expect_csv in.csv ''
