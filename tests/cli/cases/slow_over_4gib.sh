# An input just over 4 GiB, sparse: sizes, row counts and offsets past 32 bits. The CSV is a
# FIFO read here, so that nothing huge lands on disk: only the line count and the last lines
# are kept.
rows=134217729  # 8 columns of this many words, then 8 tail bytes
truncate -s $((32 * rows + 8)) big.qlx
perl -e 'open(my $f, "+<", "big.qlx") or die;
  for my $c (0 .. 7) {
    seek($f, 4 * ($c * $ARGV[0] + $ARGV[0] - 1), 0);
    print $f pack("l<", $c == 7 ? -2147483648 : 1000000 * ($c + 1));
  }' "$rows"
before=$(stat -c '%s %.9Y' big.qlx)
mkfifo big.csv
perl -e 'binmode STDIN; my ($lines, $tail) = (0, "");
  while (read(STDIN, my $block, 1 << 20)) {
    $lines += ($block =~ tr/\n//);
    $tail = substr($tail . $block, -100);
  }
  print "$lines lines, ending\n$tail"' <big.csv >summary &
reader=$!
qlx2csv big.qlx
# A run that failed before it opened the CSV leaves the reader waiting for a writer: an open for
# reading and writing, which never waits, lets it go.
exec 3<>big.csv
exec 3>&-
wait "$reader"
cat summary
[ "$(stat -c '%s %.9Y' big.qlx)" = "$before" ] || echo "big.qlx changed" >&2
