# The system's protections of sticky world-writable directories (such as the system's temporary
# directory): with fs.protected_regular and fs.protected_fifos on, a CSV name that is a file or
# a FIFO another user planted there is refused with code 5, File access denied, and nothing is
# written into it (the FIFO holds up nobody): for root, and for an ordinary user over a file
# root planted. The same names owned by the user who runs are converted as ever.
[ "${QLX2CSV_TARGET:-linux}" = windows ] && skip "a protection of Linux"
[ "$(id -u)" = 0 ] || skip "setting fs.protected_regular needs root"
[ -w /proc/sys/fs/protected_regular ] && [ -w /proc/sys/fs/protected_fifos ] ||
  skip "/proc/sys/fs cannot be written here"
changes_the_machine "sets fs.protected_regular and fs.protected_fifos to 2 while it runs"
regular_before=$(cat /proc/sys/fs/protected_regular)
fifos_before=$(cat /proc/sys/fs/protected_fifos)
trap 'echo "$regular_before" >/proc/sys/fs/protected_regular; echo "$fifos_before" >/proc/sys/fs/protected_fifos' EXIT
echo 2 >/proc/sys/fs/protected_regular && echo 2 >/proc/sys/fs/protected_fifos ||
  skip "cannot set fs.protected_regular and fs.protected_fifos"
# The directory is a third user's: the system lets a user open with O_CREAT a file of the
# directory's owner.
mkdir sticky && chown 65533 sticky && chmod 1777 sticky
for name in planted fifo rootfile own ownfifo; do words "sticky/$name.qlx" 1 -2; done
chmod 644 sticky/*.qlx
"${as_unprivileged[@]}" sh -c 'printf "planted\r\n" >sticky/planted.csv && chmod 666 sticky/planted.csv &&
  mkfifo -m 666 sticky/fifo.csv' || skip "the unprivileged user cannot write the sticky directory"
input sticky/planted.csv
printf 'root planted\r\n' >sticky/rootfile.csv && chmod 666 sticky/rootfile.csv
input sticky/rootfile.csv
# A run that waited for a reader of the FIFO would be held up: it is ended after a while.
EXEC_PREFIX="timeout 60 $EXEC_PREFIX" qlx2csv sticky/planted.qlx 2
EXEC_PREFIX="timeout 60 $EXEC_PREFIX" qlx2csv sticky/fifo.qlx 2
qlx2csv_unprivileged sticky/rootfile.qlx 2
# The user's own file and FIFO.
printf 'an earlier run\r\n' >sticky/own.csv
mkfifo sticky/ownfifo.csv
cat sticky/ownfifo.csv >from-fifo &
qlx2csv sticky/own.qlx 2
qlx2csv sticky/ownfifo.qlx 2
wait
expect_csv sticky/own.csv '1; -2; \r\n'
expect_csv from-fifo '1; -2; \r\n'
