# An existing CSV that may not be written is refused after the banner and stays as it was.
words in.qlx 1 2
printf 'keep me\r\n' >in.csv
chmod 444 in.csv
input in.csv
qlx2csv_unprivileged in.qlx
