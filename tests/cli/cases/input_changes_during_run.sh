# An input that changes while its CSV is being written, as a data logger's files do. The CSV is
# a FIFO that the case stops reading after its first 64 KiB, so that the run waits in a write
# with rows still to come; then the program is stopped, the input changed, the program resumed
# and the rest read. Read whole, the input is one snapshot: the CSV is the text of the words as
# they were, status 0. Converted from a mapping (inputs too large for memory), the run proves
# the snapshot instead: it fails with code 1006, the CSV a prefix of the text as it was. An
# input cut short while the workers format ahead fails once: a worker that touches a vanished
# page reports a read beyond the end (100), or the writer sees the change first (1006).
perl -e 'print pack("l<", 7) x (1 << 20)' >original.qlx  # 4 MiB: 5 MiB of CSV
perl -e 'print "7; \r\n" x (1 << 20)' >expected.csv
# run CHANGE [mapped]: converts m.qlx, a copy of original.qlx, changed by CHANGE mid-run.
run() {
  local change=$1 program=$QLX2CSV status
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
  [ "${2:-}" = mapped ] && program=$(mapped_program)
  $EXEC_PREFIX "$program" m.qlx 1 >/dev/null 2>report &
  local converter=$!
  while [ ! -e started ]; do sleep 0.02; done
  kill -STOP "$converter"
  eval "$change"
  kill -CONT "$converter"
  touch go
  wait "$converter"
  status=$?
  wait "$reader"
  echo "${2:-read} input, $change: status $status"
  if [ "${3:-}" = either ] && [ "$(grep -c '^Exception' report)" = 1 ] &&
    grep -Eq '^(Read beyond end of file|I/O error 1006)\.'$'\r''$' report; then
    echo "one report: a read beyond the end, or the change"
  else
    cat report
  fi
  if cmp -s m.text expected.csv; then
    echo "the CSV is the text of the words as they were"
  elif [ -s m.text ] && cmp -s m.text <(head -c "$(stat -c %s m.text)" expected.csv); then
    echo "the CSV is a prefix of the text of the words as they were"
  else
    echo "the CSV is not the text of the words as they were"
  fi
}
run 'truncate -s -100 m.qlx'
run 'printf "\1\0\0\0" | dd of=m.qlx bs=4 seek=1000000 conv=notrunc status=none'
if have_mapped; then
  run 'truncate -s -100 m.qlx' mapped
  run 'printf "\1\0\0\0" | dd of=m.qlx bs=4 seek=1000000 conv=notrunc status=none' mapped
  run 'truncate -s 4096 m.qlx' mapped either
fi
echo 0 >"$RECORD/status"  # each run's status is in the output
