# The man page's ways of converting many files, taken from it and run as a shell reads them,
# over names with blanks, a leading dash and upper-case extensions, and one file whose CSV name
# is taken by a directory: every CSV is written, and the file that fails is named after its
# report. The loop calls the qlx2csv of these cases; the xargs and GNU parallel forms find the
# program on PATH, as a user's shell does. The form that shares the files out to other machines
# reaches them through a stand-in for ssh that runs each command here, in a directory of its own
# for each machine, so that nothing leaves this one: the files go there and their CSVs come
# back through rsync, as they would.
# (The helpers are given ./-dash: the name alone would read as an option to the tools they call.)
command -v parallel >/dev/null && parallel --version 2>/dev/null | grep -q '^GNU parallel' ||
  skip "GNU parallel is not installed"
command -v rsync >/dev/null || skip "rsync, which GNU parallel copies files to other machines with, is not installed"
words 'with blank.qlx' 1 2 3 4 5 6
words ./-dash.qlx -1 -2 -3
words UPPER.QLX 7 8 9 10 11 12
words Mixed.Qlx 2147483647 -2147483648 0
words 'zz bad.qlx' 5 6 7
mkdir 'zz bad.csv'
mkdir "$SCRATCH/bin"
printf '#!/bin/sh\nexec %s %q "$@"\n' "$EXEC_PREFIX" "$QLX2CSV" >"$SCRATCH/bin/qlx2csv"
chmod 755 "$SCRATCH/bin/qlx2csv"
PATH=$SCRATCH/bin:$PATH
check_csvs() {  # the CSVs a run wrote, each checked and removed
  expect_csv 'with blank.csv' '1; 3; 5; \r\n2; 4; 6; \r\n'
  expect_csv ./-dash.csv '-1; -2; -3; \r\n'
  expect_csv UPPER.csv '7; 9; 11; \r\n8; 10; 12; \r\n'
  expect_csv Mixed.csv '2147483647; -2147483648; 0; \r\n'
  rm -- 'with blank.csv' -dash.csv UPPER.csv Mixed.csv
  [ ! -e 'zz bad.qlx' ] || [ -d 'zz bad.csv' ] || echo "zz bad.csv is no longer a directory" >&2
}

# documented START: the man page's command that begins with START, with the lines that continue
# it (after a | or a \ at a line's end), its escapes read.
documented() {
  START=$1 perl -ne 's/\\\(aq/\x27/g; s/\\\(dq/"/g; s/\\-/-/g; s/\\e/\\/g;
    $in = 1 if index($_, $ENV{START}) == 0;
    next unless $in;
    print;
    exit unless /[|\\]\n\z/' "$CLI_DIR/../../man/qlx2csv.1"
}
loop=$(documented 'for f in ')
xargs=$(documented "find . -iname '*.qlx' -print0 | xargs ")
parallel=$(documented "find . -iname '*.qlx' -print0 | parallel ")
shared_out=$(documented "find . -iname '*.qlx' -print0 | RSYNC_OLD_ARGS=1 parallel ")
# GNU parallel keeps its files in the case's directory, not the user's ~/.parallel.
export PARALLEL_HOME=$SCRATCH/parallel-home

# without_machine_notes COMMAND...: runs it, what it prints on standard error but the notes of
# tools about the machines passed on in order. GNU parallel asks lscpu how many processors there
# are; where /sys is not mounted (a build root), lscpu says it cannot tell and parallel counts
# them in /proc/cpuinfo instead. Where it cannot tell a machine's count, it says so and runs one
# job at a time there. Those notes are about the machines, not about the recipes.
without_machine_notes() {
  local status
  { "$@" 2>&1 1>&3 3>&- |
    grep -v -e '^lscpu: ' -e '^parallel: Warning: Could not figure out number of cpus on ' >&2
    status=${PIPESTATUS[0]}; } 3>&1
  return "$status"
}

printf '$ %s\n' "$loop"
eval "$loop"
check_csvs

for form in "$xargs" "$parallel"; do
  printf '$ %s\n' "$form"
  without_machine_notes eval "$form"
  echo "status $?"
  check_csvs
done

# The machines host1 and host2: each command a login there would run, run in its directory.
mkdir "$SCRATCH/machines"
cat >"$SCRATCH/bin/ssh" <<'STANDIN'
#!/bin/sh
# ssh [OPTION...] HOST [--] COMMAND...
while [ $# -gt 0 ]; do
  case $1 in
    -[lopiFEJ]) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1:-}" = -- ] && shift
home=$MACHINES/$host
mkdir -p "$home" && cd "$home" || exit 255
echo "$host $*" >>"$MACHINES.logins"
# As sshd would: the login shell runs the command, and SHELL names it (GNU parallel's worker
# runs the job with $SHELL).
HOME=$home SHELL=/bin/sh exec /bin/sh -c "$*"
STANDIN
chmod 755 "$SCRATCH/bin/ssh"
export PARALLEL_SSH=$SCRATCH/bin/ssh MACHINES=$SCRATCH/machines
# The file that fails here would not fail on another machine: it sits this one out.
mv -- 'zz bad.qlx' "$SCRATCH/"
printf '$ %s\n' "$shared_out"
without_machine_notes eval "$shared_out"
echo "status $?"
check_csvs
mv -- "$SCRATCH/zz bad.qlx" .
left=$(cd "$SCRATCH/machines" && find . -type f)
[ -z "$left" ] || echo "left on the other machines: $left" >&2
grep -q '^host[12] rsync ' "$SCRATCH/machines.logins" || echo "no file went to another machine" >&2
note "commands on the other machines: $(cut -d' ' -f1 "$SCRATCH/machines.logins" | sort | uniq -c | tr -s ' \n' ' ')"
