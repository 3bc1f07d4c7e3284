# A sparse input of 6 GiB read in parts, as an input larger than the memory the program may
# use is, in memory that does not grow with it. The program that reads every input in parts
# stands for one on a machine with less memory, so the case takes the same time on any. The
# CSV is a FIFO read here (line count and last lines); the peak resident memory must stay
# within 128 MiB, and goes to the test's log (under Wine, beyond what Wine takes for a run that
# converts nothing).
[ -x /usr/bin/time ] || skip "/usr/bin/time (Debian package time) is not installed"
have_in_parts || skip "no program that reads every input in parts"
rows=$((6 << 30 >> 5))  # 8 columns of 4 bytes
truncate -s $((32 * rows)) big.qlx
perl -e 'open(my $f, "+<", "big.qlx") or die;
  for my $c (0 .. 7) {
    seek($f, 4 * ($c * $ARGV[0] + $ARGV[0] - 1), 0);
    print $f pack("l<", $c == 7 ? -2147483648 : 1000000 * ($c + 1));
  }' "$rows"
before=$(stat -c '%s %.9Y' big.qlx)  # hashing it would take minutes
mkfifo big.csv
perl -e 'binmode STDIN; my ($lines, $tail) = (0, "");
  while (read(STDIN, my $block, 1 << 20)) {
    $lines += ($block =~ tr/\n//);
    $tail = substr($tail . $block, -200);
  }
  my @last = split /\r\n/, $tail;
  print "$lines lines, the last two:\n$last[-2]\r\n$last[-1]\r\n"' <big.csv >summary &
reader=$!
/usr/bin/time -f %M -o peak $EXEC_PREFIX "$(in_parts_program)" big.qlx >/dev/null
echo $? >"$RECORD/status"
wait "$reader"
[ "$(head -n 1 summary)" = "$rows lines, the last two:" ] || echo "the CSV has $(head -n 1 summary)" >&2
tail -n +2 summary
[ "$(stat -c '%s %.9Y' big.qlx)" = "$before" ] || echo "big.qlx changed" >&2
peak_kib=$(tail -n 1 peak)
if [ "${QLX2CSV_TARGET:-linux}" = windows ]; then
  # Wine's own memory, in the same process as the program: the peak of a run with no argument.
  /usr/bin/time -f %M -o wine-peak $EXEC_PREFIX "$(in_parts_program)" >/dev/null
  peak_kib=$((peak_kib - $(tail -n 1 wine-peak)))
fi
note "peak resident memory: $((peak_kib / 1024)) MiB for a $((32 * rows >> 30)) GiB input"
if [[ "$EXEC_PREFIX" == *qemu* ]]; then
  # Under qemu the peak is the emulator's: it adds its own memory to the program's.
  note "the peak is not held to the bound under qemu"
else
  [ "$peak_kib" -le $(((96 + 32) * 1024)) ] || echo "peak resident memory $((peak_kib / 1024)) MiB" >&2
fi
