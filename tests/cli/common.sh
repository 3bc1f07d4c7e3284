# Helpers for the end-to-end cases. A case runs in an empty scratch directory; what it prints
# is compared byte for byte, so helpers print only when something is wrong.

# shellcheck source=../unprivileged.sh
source "$CLI_DIR/../unprivileged.sh"

# Runs the program under test as a user would and records its exit status.
# QLX2CSV_LOCALE, when set, is the program's LC_ALL (under Wine it picks the code pages).
qlx2csv() {
  local status errors_before
  errors_before=$(standard_error_length)
  env ${QLX2CSV_LOCALE:+LC_ALL=$QLX2CSV_LOCALE} $EXEC_PREFIX "$QLX2CSV" "$@"
  status=$?
  record_status "$status" "$errors_before"
  return "$status"
}

# The length of the file that standard error goes to; nothing when it is not a file.
standard_error_length() {
  [ -f /proc/self/fd/2 ] && stat -L -c %s /proc/self/fd/2
}

# record_status STATUS ERRORS-BEFORE: records a run's status. The program reports every failure
# on standard error before it ends with status 1, so a run under Wine that ended with 1 having
# printed nothing there was ended by Wine, not by the program: run-case.sh then runs the case
# again.
record_status() {
  echo "$1" >"$RECORD/status"
  if [ "$1" = 1 ] && [ "${QLX2CSV_TARGET:-linux}" = windows ] && [ -n "$2" ] &&
    [ "$(standard_error_length)" = "$2" ]; then
    echo "a run ended with status 1 and printed nothing on standard error" >>"$RECORD/ended_by_wine"
  fi
}

# Runs the program with the privileges of an ordinary user, so that file permissions apply
# even when the tests run as root. That user may not reach the build tree (a clone in a
# private home directory): the program runs from a copy in the case's scratch directory, which
# run-case.sh makes where that user can reach it. Under Wine the user has a Wine prefix of its
# own, made before the tests start (tests/win32/wine-prefixes.sh).
qlx2csv_unprivileged() {
  if [ "$(id -u)" = 0 ]; then
    local status copy=$SCRATCH/program/${QLX2CSV##*/}
    if [ ! -x "$copy" ]; then
      mkdir -p "$SCRATCH/program" && cp "$QLX2CSV" "$copy" && chmod 755 "$SCRATCH/program" "$copy" ||
        skip "cannot copy the program where an unprivileged user can run it"
      "${as_unprivileged[@]}" test -x "$copy" ||
        skip "the unprivileged user cannot reach the case's directory $SCRATCH"
    fi
    # Under Wine, in that user's own prefix (and cache) instead of the tests'.
    local word words=() own errors_before
    for word in $EXEC_PREFIX; do
      own=$(unprivileged_tmp)/${QLX2CSV_WINE_UNPRIVILEGED_NAME:-}
      case $word in
        WINEPREFIX=*)
          [ -f "$own/.complete" ] || skip "the unprivileged user's Wine prefix is not made"
          word=WINEPREFIX=$own ;;
        XDG_CACHE_HOME=*) word=XDG_CACHE_HOME=$own/.cache ;;
      esac
      words+=("$word")
    done
    errors_before=$(standard_error_length)
    "${as_unprivileged[@]}" "${words[@]}" "$copy" "$@"
    status=$?
    record_status "$status" "$errors_before"
    return "$status"
  fi
  qlx2csv "$@"
}

# Runs, like qlx2csv, the program built to read every input a band of rows at a time, as it
# reads inputs too large for memory, or with a budget of the case's (QLX2CSV_TEST_BUDGET). It is
# copied under the program's own name, so that its reports read the same.
qlx2csv_in_parts() {
  QLX2CSV=$(in_parts_program) qlx2csv "$@"
}
# The path of that copy, made on first use.
in_parts_program() {
  local copy=$SCRATCH/in-parts/${QLX2CSV##*/}
  [ -x "$copy" ] || { mkdir -p "$SCRATCH/in-parts" && cp "$QLX2CSV_IN_PARTS" "$copy"; }
  echo "$copy"
}
have_in_parts() { [ -n "${QLX2CSV_IN_PARTS:-}" ]; }

# Records a file as an input that no run may change.
input() {
  local file
  for file in "$@"; do
    echo "$(sha256sum <"$file" | cut -d' ' -f1) $(stat -c %.9Y "$file") $file" >>"$RECORD/inputs"
  done
}

# words FILE WORD...: a QLX file of the given int32 words, recorded as an input.
words() {
  make_words "$@"
  input "$1"
}
# The same, for a file that the case expects to change.
make_words() {
  local file=$1
  shift
  perl -e 'print pack("l<*", @ARGV)' -- "$@" >"$file"
}

# expect_csv FILE FORMAT: FILE must hold exactly what printf FORMAT prints.
expect_csv() {
  # shellcheck disable=SC2059
  printf -- "$2" >"$RECORD/expected-csv"
  if [ ! -f "$1" ]; then
    echo "expected $1, which does not exist" >&2
  elif ! cmp -s "$RECORD/expected-csv" "$1"; then
    echo "$1 holds:" >&2
    od -c "$1" | head -n 20 >&2
  fi
}

expect_absent() {
  local file
  for file in "$@"; do
    [ ! -e "$file" ] && [ ! -L "$file" ] || echo "$file exists" >&2
  done
}

# Cases that cannot apply to the build under test say so and are counted as skipped.
skip() {
  echo "skipped: $*"
  exit 77
}

# changes_the_machine WHAT: a case that makes something outside its scratch directory (a memory
# cgroup, a mount, a loop device; WHAT says which, as in "makes a memory cgroup") calls this
# before it makes it. A package build, which must leave the machine as it is, sets
# QLX2CSV_TESTS_CHANGE_NOTHING=1 (debian/rules does): the case then skips, saying why.
changes_the_machine() {
  [ "${QLX2CSV_TESTS_CHANGE_NOTHING:-0}" = 1 ] &&
    skip "this case $*, and QLX2CSV_TESTS_CHANGE_NOTHING=1 (a package build) lets no test change the machine"
  return 0
}

windows_only() {
  [ "${QLX2CSV_TARGET:-linux}" = windows ] || skip "a case of the Windows build"
}

# raw_command_line BYTES...: runs the program with exactly this command line (printf format),
# the program's name first, bypassing every quoting of the shell and of Wine.
raw_command_line() {
  local hex status
  hex=$(printf -- "$1" | od -An -v -tx1 | tr -d ' \n')
  env ${QLX2CSV_LOCALE:+LC_ALL=$QLX2CSV_LOCALE} \
    $EXEC_PREFIX "$QLX2CSV_LAUNCH" "Z:${QLX2CSV//\//\\}" "$hex"
  status=$?
  echo "$status" >"$RECORD/status"
  return "$status"
}

# Cases that make system calls fail cannot run where no library can make them.
need_faults() {
  [ -n "${QLX2CSV_FAULT_LIB:-}" ] || skip "system calls are made to fail only in the Linux build"
}
# with_faults RULES qlx2csv ARGS...: runs the program with system calls failing as RULES say
# (see tests/fault/fault.cc).
with_faults() {
  need_faults
  local rules=$1
  shift
  local status
  LD_PRELOAD=$QLX2CSV_FAULT_LIB QLX2CSV_FAULT=$rules $EXEC_PREFIX "$QLX2CSV" "$@"
  status=$?
  echo "$status" >"$RECORD/status"
  return "$status"
}

# note TEXT: a line for the test's log, outside what is compared (a measured figure, say).
note() {
  echo "$*" >>"$RECORD/notes"
}

# Prints what a run left: its status, and the CSV's bytes or its absence.
show_run() {
  local status=$1 csv=$2
  if [ -e "$csv" ]; then
    echo "status $status, $csv: $(od -An -c "$csv" | tr -s ' ' | tr -d '\n')"
  else
    echo "status $status, no $csv"
  fi
}

# Cases of memory groups skip first where none can be made, or where they would say nothing.
need_memory_groups() {
  [ "${QLX2CSV_TARGET:-linux}" = windows ] &&
    skip "the Windows build sees no memory cgroup: its budget is the machine's memory within a job object's limits"
  [ "$(id -u)" = 0 ] || skip "making a memory cgroup needs root"
  [ -n "$EXEC_PREFIX" ] && skip "an emulator's memory is not the program's"
  [ "${QLX2CSV_SANITIZED:-0}" = 1 ] && skip "the sanitizers' own memory does not fit small groups"
  return 0
}
# memory_group BYTES: makes a memory cgroup limited to BYTES for the case (cgroup v1's memory
# controller, or a v2 group where this process's own allows the memory controller to its
# children), whose directory it puts in memory_group_dir; it is removed when the case ends.
# Skips where none can be made. Run a command in it with in_memory_group DIRECTORY COMMAND...
memory_groups=()
memory_group() {
  need_memory_groups
  changes_the_machine "makes a memory cgroup"
  local own parent group
  own=$(awk -F: '$2 ~ /(^|,)memory(,|$)/ {print $3}' /proc/self/cgroup)
  if [ -n "$own" ] && [ -w "/sys/fs/cgroup/memory${own%/}" ]; then
    parent=/sys/fs/cgroup/memory${own%/}
    group=$parent/qlx2csv-test-$$-${#memory_groups[@]}
    mkdir "$group" 2>/dev/null || skip "cannot make a cgroup v1 memory cgroup"
    memory_groups+=("$group")
    trap memory_groups_remove EXIT
    echo "$1" >"$group/memory.limit_in_bytes" || skip "cannot limit a cgroup v1 memory cgroup"
    # No swap to reclaim anonymous memory into, where the system has swap accounting.
    echo "$1" >"$group/memory.memsw.limit_in_bytes" 2>/dev/null
  else
    own=$(awk -F: '$1 == 0 {print $3}' /proc/self/cgroup)
    parent=/sys/fs/cgroup${own%/}
    grep -qw memory "$parent/cgroup.subtree_control" 2>/dev/null ||
      skip "no memory controller for a cgroup of this process's own"
    group=$parent/qlx2csv-test-$$-${#memory_groups[@]}
    mkdir "$group" 2>/dev/null || skip "cannot make a v2 memory cgroup"
    memory_groups+=("$group")
    trap memory_groups_remove EXIT
    echo "$1" >"$group/memory.max" || skip "cannot limit a v2 memory cgroup"
    echo 0 >"$group/memory.swap.max" 2>/dev/null
  fi
  memory_group_dir=$group
}
memory_groups_remove() {
  local group
  for group in "${memory_groups[@]}"; do
    # Processes that the case left in it (none, unless it failed) go back to its parent first.
    while read -r process; do echo "$process" >"$(dirname "$group")/cgroup.procs"; done \
      <"$group/cgroup.procs" 2>/dev/null
    rmdir "$group" 2>/dev/null
  done
}
# memory_group_below PARENT NAME BYTES: makes a memory cgroup below one that memory_group made
# (cgroup v1: limit_in_bytes; v2: memory.max, the parent's children given the memory
# controller), removed with it; its directory goes in memory_group_dir.
memory_group_below() {
  local group=$1/$2
  if [ -f "$1/memory.limit_in_bytes" ]; then
    mkdir "$group" && echo "$3" >"$group/memory.limit_in_bytes" || skip "cannot make a memory cgroup below $1"
  else
    echo +memory >"$1/cgroup.subtree_control" && mkdir "$group" && echo "$3" >"$group/memory.max" ||
      skip "cannot make a memory cgroup below $1"
  fi
  # Removed before its parent.
  memory_groups=("$group" "${memory_groups[@]}")
  memory_group_dir=$group
}
# in_memory_group DIRECTORY COMMAND...: runs the command in that memory cgroup.
in_memory_group() {
  local group=$1
  shift
  sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$@"
}

# Cases on a terminal: a pseudo-terminal of the tests' own (terminal.py), whose transcript
# Debian's python3-pyte renders as a terminal shows it. Debian's own python3, which has pyte,
# whatever other python3 comes first on the PATH.
terminal_python=/usr/bin/python3
need_terminal() {
  "$terminal_python" -c 'import pyte' 2>/dev/null || skip "python3-pyte is not installed"
}
# on_terminal [OPTION...] TRANSCRIPT COMMAND...: runs the command on a pseudo-terminal of 80
# columns (or --columns N), with its standard streams there (terminal.py run tells the options
# that type a key or make a file on cue), keeps what it wrote in TRANSCRIPT and records its
# status, that of a shell (130 for a run ended by SIGINT).
on_terminal() {
  local status
  "$terminal_python" "$CLI_DIR/terminal.py" run "$@"
  status=$?
  echo "$status" >"$RECORD/status"
  return "$status"
}
# screen_of [--columns N] TRANSCRIPT...: what a terminal of 80 columns (or N) shows once it has
# been sent them, one after another.
screen_of() { "$terminal_python" "$CLI_DIR/terminal.py" screen "$@"; }
# progress_shown TRANSCRIPT [OPTION...]: the progress line in it was refreshed in place, within
# the terminal's width, and is gone at the end; says what is wrong otherwise (terminal.py lines
# tells the options).
progress_shown() {
  local transcript=$1
  shift
  "$terminal_python" "$CLI_DIR/terminal.py" lines "$@" "$transcript"
}

# slow_reader FIFO COPY BYTES_A_SECOND [START [STOP]]: empties the FIFO into COPY at about that
# rate, in the background, so that a run writing its CSV into the FIFO takes as long as the
# case says. With START, a file: nothing is read until it exists (the writer blocks in its
# writes meanwhile). With STOP, bytes: the reader goes away once it has read them, so that the
# writer's next write fails. Wait for it with wait.
slow_reader() {
  perl -e '
    use Time::HiRes qw(sleep time);
    my ($fifo, $copy, $rate, $start, $stop) = @ARGV;
    open(my $in, "<", $fifo) or die "$fifo: $!";
    open(my $out, ">", $copy) or die "$copy: $!";
    binmode $in;
    binmode $out;
    $stop = undef if defined $stop && $stop eq "";
    sleep 0.01 until !defined $start || $start eq "" || -e $start;
    my ($read, $began) = (0, time);
    while (!defined $stop || $read < $stop) {
      my $got = sysread($in, my $bytes, 16384);
      last unless $got;
      print $out $bytes;
      $read += $got;
      my $due = $began + $read / $rate - time;
      sleep $due if $due > 0;
    }' "$@" &
}
