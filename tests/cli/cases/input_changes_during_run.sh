# An input that changes while its CSV is being written, as a data logger's files do. The CSV is
# a FIFO that the case stops reading after its first 64 KiB, so that the run waits in a write
# with rows still to come; then the program is stopped, the input changed, the program resumed
# and the rest read. Read whole, the input is one snapshot: the CSV is the text of the words as
# they were, status 0. Read in parts (inputs too large for memory), the run holds a lease on
# the input: a writer that opens it waits until the run lets go, which it does at once, and the
# run fails at its next write with code 1006, the CSV a prefix of the text as it was. (A writer
# held up by a stopped program goes on when the program does: the change runs beside it.) The
# Windows build keeps Windows' writers off an input it reads in parts by its sharing mode; the
# changes here, made by Linux programs beside Wine, are not kept off, and it sees those that move
# the file's size or time as the same failure.
perl -e 'print pack("l<", 7) x (1 << 20)' >original.qlx  # 4 MiB: 5 MiB of CSV
perl -e 'print "7; \r\n" x (1 << 20)' >expected.csv
# run CHANGE [in-parts [sigio-blocked]]: converts m.qlx, a copy of original.qlx, changed by
# CHANGE mid-run.
run() {
  local change=$1 program=$QLX2CSV status start=()
  cp original.qlx m.qlx
  rm -f m.csv started go
  mkfifo m.csv
  perl -e 'open(my $in, "<", "m.csv") or die; binmode $in;
    my $text = ""; read($in, $text, 65536);
    open(my $mark, ">", "started"); close $mark;
    select(undef, undef, undef, 0.05) until -e "go";
    while (read($in, my $block, 1 << 20)) { $text .= $block }
    open(my $out, ">", "m.text") or die; binmode $out; print $out $text' &
  local reader=$!
  [ "${2:-}" = in-parts ] && program=$(in_parts_program)
  # The signal's number from perl's own table: POSIX names no SIGIO.
  [ "${3:-}" = sigio-blocked ] && start=(perl -MPOSIX -MConfig -e '
    my %number; @number{split " ", $Config{sig_name}} = split " ", $Config{sig_num};
    sigprocmask(SIG_BLOCK, POSIX::SigSet->new($number{IO})) or die "sigprocmask: $!";
    $SIG{IO} = "IGNORE"; exec @ARGV or die "exec: $!"' --)
  # Stopped, the run must not be ended by the hangup that the kernel sends a stopped process's
  # group when another member exits and no process outside the group is left to resume it (a
  # case run where the test's process group has no parent of its own in the session): it
  # ignores SIGHUP, as a run under nohup would.
  (trap '' HUP && exec "${start[@]}" $EXEC_PREFIX "$program" m.qlx 1 >/dev/null 2>report) &
  local converter=$!
  while [ ! -e started ]; do sleep 0.02; done
  kill -STOP "$converter"
  eval "$change" &
  local changer=$! waited=0
  while kill -0 "$changer" 2>/dev/null && [ $waited -lt 20 ]; do
    sleep 0.05
    waited=$((waited + 1))
  done
  kill -CONT "$converter"
  local start=$SECONDS
  wait "$changer" || echo "the change failed"
  [ $((SECONDS - start)) -lt 10 ] || echo "the change waited $((SECONDS - start)) s for the run"
  touch go
  wait "$converter"
  status=$?
  wait "$reader"
  echo "${2:-read} input${3:+, $3}, $change: status $status"
  cat report
  if cmp -s m.text expected.csv; then
    echo "the CSV is the text of the words as they were"
  elif [ -s m.text ] && cmp -s m.text <(head -c "$(stat -c %s m.text)" expected.csv); then
    echo "the CSV is a prefix of the text of the words as they were"
  else
    echo "the CSV is not the text of the words as they were"
  fi
}
# set_attribute FILE NAME VALUE: sets an extended attribute, as setfattr(1) does.
set_attribute() {
  perl -e 'require "sys/syscall.ph";
    syscall(SYS_setxattr(), @ARGV, length $ARGV[2], 0) == 0 or die "setxattr: $!"' -- "$@"
}
# Changes that wait for a lease to be given up: truncate(1) would fail at once instead.
run 'perl -e "truncate(q(m.qlx), -s q(m.qlx) - 100) or die"'
run 'printf "\1\0\0\0" | dd of=m.qlx bs=4 seek=1000000 conv=notrunc status=none'
if have_in_parts; then
  run 'perl -e "truncate(q(m.qlx), -s q(m.qlx) - 100) or die"' in-parts
  run 'printf "\1\0\0\0" | dd of=m.qlx bs=4 seek=1000000 conv=notrunc status=none' in-parts
  run 'perl -e "truncate(q(m.qlx), 4096) or die"' in-parts
  # A writer that opens the input and writes nothing is let through at once all the same.
  run 'perl -e "open(my \$f, q(>>), q(m.qlx)) or die"' in-parts sigio-blocked
  run 'printf "\1\0\0\0" | dd of=m.qlx bs=4 seek=1000000 conv=notrunc status=none' in-parts sigio-blocked
  run 'chmod 600 m.qlx' in-parts
  run 'set_attribute m.qlx user.origin logger' in-parts
  run 'rm m.qlx' in-parts
  run 'cp original.qlx other.qlx && mv other.qlx m.qlx' in-parts
fi
echo 0 >"$RECORD/status"  # each run's status is in the output
