# A name longer than the system takes.
qlx2csv "$(printf 'n%.0s' $(seq 1 300)).qlx"
