#!/usr/bin/env perl
# Soak run: a seeded stream of random small QLX files and argument lists, each converted by the
# program and compared with a model of it (banner, CSV bytes, report, exit status); the
# input's bytes and modification time must come out unchanged.
#   soak.pl PROGRAM SEED RUNS
use strict;
use warnings;
use Cwd qw(abs_path);
use File::Temp qw(tempdir);

my ($program, $seed, $runs) = @ARGV;
die "usage: soak.pl PROGRAM SEED RUNS\n" unless defined $runs;
$program = abs_path($program);
(my $module = $program) =~ s{.*/}{};
srand($seed);
my $dir = tempdir(CLEANUP => 1);
chdir $dir or die;

my @stems = ('run', 'Data 7', 'q"uote', "m\xC3\xBCller", 'a.b', '-x', ' lead', 'tab	x', 'UP');
my @extensions = ('.qlx', '.QLX', '.Qlx', '.qLx', '', '.txt', '.qlxx', '.ql', '.qlx.', '\\x.qlx');
my @counts = (
  '1', '2', '3', '8', '13', '64', '0', '-1', '-3', '+7', ' 16', '16 ', '$10', 'x1F', 'X1f',
  '0x10', '0X7', '-$2', '$FFFFFFFF', '$80000000', '2147483647', '-2147483648', '2147483648',
  '536870912', '-536870912', 'abc', '1.5', '0x', '$', '', '   ', '007', '+-1', "\xFF\x01",
  '99999999999999999999', '$000000001', '0x123456789',
);

sub random_of { $_[int(rand(@_))] }

# The program's column count grammar.
sub column_count {
  my ($text) = @_;
  return undef unless $text =~ /\A *([-+]?)(?:([0-9]+)|(?:\$|x|X|0x|0X)([0-9a-fA-F]+))\z/;
  my ($sign, $decimal, $hex) = ($1, $2, $3);
  if (defined $decimal) {
    $decimal =~ s/\A0+(?=.)//;
    return undef if length($decimal) > 10;
    my $value = ($sign eq '-' ? -1 : 1) * $decimal;
    return undef if $value < -2147483648 || $value > 2147483647;
    return $value;
  }
  $hex =~ s/\A0+//;
  return undef if length($hex) > 8;
  my $word = hex($hex || '0');
  $word = (4294967296 - $word) % 4294967296 if $sign eq '-';
  return $word >= 2147483648 ? $word - 4294967296 : $word;
}

sub expected_run {
  my ($arguments, $data) = @_;
  my @args = grep { length } @$arguments;
  return ('', '', 0, undef) unless @args;
  my $name = $args[0];
  (my $upper = $name) =~ tr/a-z/A-Z/;
  return ('', '', 0, undef) unless $upper =~ /([.\\:])[^.\\:]*\z/ && $1 eq '.' &&
    substr($upper, rindex($upper, '.')) eq '.QLX';
  my $report = sub {
    my ($class, $message) = @_;
    $message .= '.' unless $message eq '' || $message =~ /\.\z/;
    my $text = "Exception $class in module $module at ADDRESS.\r\n$message\r\n";
    return $text;
  };
  return ('', $report->('EInOutError', 'File not found') . "\r\n", 1, undef) unless defined $data;
  my $banner = "JX QLX to CSV converter\r\nCopyright (c) 2026 the qlx2csv developers\r\n\r\n"
    . "$upper\r\n\r\n";
  my $columns = 8;
  if (@args == 2) {
    $columns = column_count($args[1]);
    unless (defined $columns) {
      my $full = $report->('EConvertError', "'$args[1]' is not a valid integer value");
      return ($banner, $full . "\r\n", 1, '');
    }
  }
  return ($banner, $report->('EDivByZero', 'Division by zero') . "\r\n", 1, '') if $columns == 0;
  my $csv = '';
  if ($columns > 0) {
    my @words = unpack('l<*', substr($data, 0, length($data) - length($data) % 4));
    my $rows = int(length($data) / (4 * $columns));
    for my $row (0 .. $rows - 1) {
      $csv .= join('', map { $words[$_ * $rows + $row] . '; ' } 0 .. $columns - 1) . "\r\n";
    }
  }
  return ($banner, '', 0, $csv);
}

sub slurp {
  my ($file) = @_;
  open(my $in, '<:raw', $file) or return undef;
  local $/;
  my $text = <$in>;
  return defined $text ? $text : '';
}

my $failures = 0;
for my $run (1 .. $runs) {
  unlink glob('* .?*');
  my $stem = random_of(@stems);
  my $name = $stem . random_of(@extensions);
  my $exists = rand() < 0.9;
  my $data;
  if ($exists && $name !~ m{/}) {
    my $words = int(rand(40));
    my $kind = int(rand(3));
    $data = pack('l<*', map {
      $kind == 0 ? int(rand(4294967296)) - 2147483648 : $kind == 1 ? int(rand(200)) - 100 : int(rand(10000))
    } 1 .. $words) . join('', map { chr(int(rand(256))) } 1 .. int(rand(4)));
    open(my $out, '>:raw', $name) or die "$name: $!";
    print $out $data;
    close $out;
    utime(1000000000, 1000000000 + $run, $name);
  }
  my @arguments = ($name);
  my $shape = rand();
  push @arguments, random_of(@counts) if $shape < 0.8;
  push @arguments, random_of(@counts) if $shape < 0.1;
  @arguments = () if $shape > 0.97;
  (my $csv_name = $name) =~ s/\.[^.\\:]*\z/.csv/;
  my ($stdout, $stderr, $status, $csv) = expected_run(\@arguments, $data);

  my $pid = open(my $child, '-|');
  die "fork: $!" unless defined $pid;
  if ($pid == 0) {
    open(STDERR, '>', 'soak.stderr') or die;
    exec { $program } $program, @arguments or exit 127;
  }
  my $got_stdout = do { local $/; binmode $child; my $t = <$child>; defined $t ? $t : '' };
  close $child;
  my $got_status = $? >> 8;
  my $got_stderr = slurp('soak.stderr');
  $got_stderr =~ s/ at [0-9A-F]{8}\.\r\n/ at ADDRESS.\r\n/;
  my @made = grep { $_ ne 'soak.stderr' && $_ ne '..' && !(defined $data && $_ eq $name) } glob('* .?*');
  my $got_csv = defined $csv && @made == 1 && $made[0] eq $csv_name ? slurp($csv_name) : undef;
  my @problems;
  push @problems, 'files made: ' . join('|', @made) if @made > (defined $csv ? 1 : 0);
  push @problems, 'stdout' if $got_stdout ne $stdout;
  push @problems, 'stderr' if $got_stderr ne $stderr;
  push @problems, "status $got_status" if $got_status != $status;
  push @problems, 'csv' if (defined $csv) != (defined $got_csv) || (defined $csv && $csv ne $got_csv);
  if (defined $data) {
    push @problems, 'input changed' if slurp($name) ne $data || (stat $name)[9] != 1000000000 + $run;
  }
  if (@problems) {
    ++$failures;
    printf "run %d: %s with [%s]: %s\n", $run, $name, join('|', @arguments), join(', ', @problems);
    last if $failures > 10;
  }
}
print $failures == 0 ? "soak: $runs runs, all as the model says\n" : "soak: $failures runs differ\n";
exit($failures == 0 ? 0 : 1);
