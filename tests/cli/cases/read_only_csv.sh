# An existing CSV that nobody may write (no write permission for anyone) is refused after the
# banner and stays as it was, for every user: for root too, whom the system lets write it.
words in.qlx 1 2
printf 'keep me\r\n' >in.csv
chmod 444 in.csv
input in.csv
qlx2csv in.qlx
qlx2csv_unprivileged in.qlx
