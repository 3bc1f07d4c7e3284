#!/usr/bin/env bash
# The Windows .zip: its file name, its three files, a README and the licence with CR LF line
# ends, the README telling every code the program can report, and an .exe with its version
# that, unpacked, converts a file.
#   check-zip.sh CPACK SOURCE_DIR VERSION WINE-COMMAND...
source "$(dirname "$0")/common.sh"
cpack=$1 source=$2 version=$3
wine=("${@:4}")
require perl
make_package ZIP "$cpack" "$source" windows
name=qlx2csv-$version-win64
zip=$scratch/out/$name.zip
[ -f "$zip" ] || { echo "no $name.zip; cpack made: $(ls "$scratch/out")"; exit 1; }

files=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected="$name/LICENSE.txt
$name/README.txt
$name/qlx2csv.exe"
[ "$files" = "$expected" ] || fail "the zip holds
$files
instead of
$expected"

mkdir "$scratch/unzipped"
(cd "$scratch/unzipped" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
readme=$scratch/unzipped/$name/README.txt
perl -0777 -ne 'exit(/\A(?:[^\r\n]*\r\n)+\z/ ? 0 : 1)' "$readme" ||
  fail "README.txt has lines that do not end with CR LF"
grep -q "qlx2csv $version for Windows" "$readme" || fail "README.txt does not name the version"
grep -q 'MIT licence: see LICENSE.txt' "$readme" || fail "README.txt does not name the licence"
licence=$scratch/unzipped/$name/LICENSE.txt
perl -0777 -ne 'exit(/\A(?:[^\r\n]*\r\n)+\z/ ? 0 : 1)' "$licence" ||
  fail "LICENSE.txt has lines that do not end with CR LF"
tr -d '\r' <"$licence" | cmp -s - "$(dirname "$0")/../../LICENSE" || fail "LICENSE.txt is not LICENSE"
# Every code the Windows build reports in its own right or passes on from the system where a
# user can meet it, each on a line of its own with its meaning.
for code in 1 2 3 4 5 6 8 15 19 21 29 30 32 33 39 53 67 80 87 100 105 112 123 132 161 206 232 \
  267 1117 1392; do
  grep -Eq "^ *$code  [a-z]" "$readme" || fail "README.txt does not explain code $code"
done
for message in 'File not found' 'Invalid filename' 'Too many open files' 'File access denied' \
  'Read beyond end of file' 'I/O error CODE' "'TEXT' is not a valid integer value" \
  'Division by zero' 'Out of memory'; do
  grep -qF "$message" "$readme" || fail "README.txt does not tell the message $message"
done

# The version that Windows shows in the file's Properties, Details: the .exe's version
# resource, its strings in UTF-16.
for key in FileVersion ProductVersion; do
  KEY=$key VERSION=$version perl -0777 -e '
    my ($key, $value) = map { join "", map { "$_\0" } split //, "$_\0" } @ENV{"KEY", "VERSION"};
    exit(<STDIN> =~ /\Q$key\E(?:\0\0)?\Q$value\E/ ? 0 : 1)' <"$scratch/unzipped/$name/qlx2csv.exe" ||
    fail "qlx2csv.exe has no $key $version in a version resource"
done

cd "$scratch" || exit 1
printf 'JX QLX to CSV converter\r\n' >expected.banner
"${wine[@]}" "unzipped/$name/qlx2csv.exe" sample.qlx 3 >banner || fail "the unpacked program failed: status $?"
head -c 25 banner | cmp -s - expected.banner || fail "the unpacked program printed $(od -c banner | head -3)"
cmp -s sample.csv expected.csv || fail "the unpacked program wrote $(od -c sample.csv | head -3)"
exit $failed
