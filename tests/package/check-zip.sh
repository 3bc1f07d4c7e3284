#!/usr/bin/env bash
# The Windows .zip: its file name, its two files, a README with CR LF line ends, and an .exe
# that, unpacked, converts a file.
#   check-zip.sh CPACK BUILD_DIR VERSION WINE
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 version=$3 wine=$4
require perl
if ! "$cpack" --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi
name=qlx2csv-$version-win64
zip=$scratch/out/$name.zip
[ -f "$zip" ] || { echo "no $name.zip; cpack made: $(ls "$scratch/out")"; exit 1; }

files=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
expected="$name/README.txt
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

cd "$scratch" || exit 1
printf 'JX QLX to CSV converter\r\n' >expected.banner
"$wine" "unzipped/$name/qlx2csv.exe" sample.qlx 3 >banner || fail "the unpacked program failed: status $?"
head -c 25 banner | cmp -s - expected.banner || fail "the unpacked program printed $(od -c banner | head -3)"
cmp -s sample.csv expected.csv || fail "the unpacked program wrote $(od -c sample.csv | head -3)"
exit $failed
