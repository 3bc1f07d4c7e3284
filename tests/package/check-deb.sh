#!/usr/bin/env bash
# The .deb: its file name, fields and contents, and a binary that, unpacked beside the package
# rather than installed, converts a file.
#   check-deb.sh CPACK BUILD_DIR VERSION [ARCHITECTURE EMULATOR...]
# A cross build names its Debian architecture and the emulator that runs its programs.
source "$(dirname "$0")/common.sh"
cpack=$1 build=$2 version=$3
require dpkg-deb dpkg-shlibdeps file perl
architecture=${4:-$(dpkg --print-architecture)}
emulator=("${@:5}")
# dpkg-shlibdeps takes the dependencies from the C library of the package's architecture.
dpkg-query -W "libc6:$architecture" >/dev/null 2>&1 ||
  { echo "skipped: libc6:$architecture is not installed (dpkg --add-architecture $architecture)"; exit 77; }
if ! "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi
deb=$scratch/out/qlx2csv_${version}_$architecture.deb
[ -f "$deb" ] || { echo "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"; exit 1; }

files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}')
expected="-rwxr-xr-x root/root ./usr/bin/qlx2csv
-rw-r--r-- root/root ./usr/share/man/man1/qlx2csv.1.gz"
[ "$files" = "$expected" ] || fail "the package holds
$files
instead of
$expected"

for field in Package Version Architecture Maintainer Section Depends Description; do
  value=$(dpkg-deb --field "$deb" "$field")
  [ -n "$value" ] || fail "no $field field"
done
[ "$(dpkg-deb --field "$deb" Package)" = qlx2csv ] || fail "wrong package name"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "wrong version"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$architecture" ] || fail "wrong architecture"
# Computed from the binary: the C library, with the version its symbols need.
dpkg-deb --field "$deb" Depends | grep -Eq '^libc6 \(>= [0-9.]+\)$' ||
  fail "Depends is '$(dpkg-deb --field "$deb" Depends)', not the C library alone"
[ "$(dpkg-deb --field "$deb" Description | wc -l)" -ge 2 ] || fail "no long description"

dpkg-deb -x "$deb" "$scratch/root"
zcat "$scratch/root/usr/share/man/man1/qlx2csv.1.gz" | grep -q '^\.TH QLX2CSV 1' ||
  fail "the manual page does not read as one"
cd "$scratch" || exit 1
printf 'JX QLX to CSV converter\r\n' >expected.banner
"${emulator[@]}" root/usr/bin/qlx2csv sample.qlx 3 >banner || fail "the unpacked program failed: status $?"
head -c 25 banner | cmp -s - expected.banner || fail "the unpacked program printed $(od -c banner | head -3)"
cmp -s sample.csv expected.csv || fail "the unpacked program wrote $(od -c sample.csv | head -3)"
exit $failed
