#!/usr/bin/env bash
# The .deb: its file name, fields and contents (copyright, changelog, lintian overrides and
# the manual page beside the binary), and a binary that, unpacked beside the package rather
# than installed, converts a file.
#   check-deb.sh CPACK SOURCE_DIR VERSION [PRESET ARCHITECTURE EMULATOR...]
# A cross build names the preset of its release build, its Debian architecture and the
# emulator that runs its programs.
source "$(dirname "$0")/common.sh"
cpack=$1 source=$2 version=$3
licence=$(cd "$(dirname "$0")/../.." && pwd)/LICENSE
require dpkg-deb dpkg-shlibdeps file perl
architecture=${5:-$(dpkg --print-architecture)}
emulator=("${@:6}")
# dpkg-shlibdeps takes the dependencies from the C library of the package's architecture.
dpkg-query -W "libc6:$architecture" >/dev/null 2>&1 ||
  { echo "skipped: libc6:$architecture is not installed (dpkg --add-architecture $architecture)"; exit 77; }
make_package DEB "$cpack" "$source" "${4:-release}"
deb=$scratch/out/qlx2csv_${version}_$architecture.deb
[ -f "$deb" ] || { echo "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"; exit 1; }

files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}')
expected="-rwxr-xr-x root/root ./usr/bin/qlx2csv
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/copyright
-rw-r--r-- root/root ./usr/share/lintian/overrides/qlx2csv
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
doc=$scratch/root/usr/share/doc/qlx2csv
# The copyright file in Debian's machine-readable format, with the licence's terms as they stand
# in LICENSE.
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'Copyright: 2026 the qlx2csv developers' "$doc/copyright" || fail "the copyright file names no holder"
sed -n '/^Permission is hereby granted/,$p' "$licence" >"$scratch/licence.terms" 2>/dev/null ||
  fail "no LICENSE at $licence"
sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //' |
  sed -n '/^Permission is hereby granted/,$p' | cmp -s - "$scratch/licence.terms" ||
  fail "the copyright file's terms are not those of LICENSE"
# The changelog's newest entry is this version's, signed by the Maintainer field's address.
zcat "$doc/changelog.gz" | head -n 1 | grep -qx "qlx2csv ($version) unstable; urgency=medium" ||
  fail "the changelog's first entry is not for $version: $(zcat "$doc/changelog.gz" | head -n 1)"
zcat "$doc/changelog.gz" | grep -qF -- " -- $(dpkg-deb --field "$deb" Maintainer)  " ||
  fail "the changelog is not signed by the maintainer"
grep -q '^qlx2csv: ' "$scratch/root/usr/share/lintian/overrides/qlx2csv" ||
  fail "the lintian overrides name no tag"
cd "$scratch" || exit 1
printf 'JX QLX to CSV converter\r\n' >expected.banner
"${emulator[@]}" root/usr/bin/qlx2csv sample.qlx 3 >banner || fail "the unpacked program failed: status $?"
head -c 25 banner | cmp -s - expected.banner || fail "the unpacked program printed $(od -c banner | head -3)"
cmp -s sample.csv expected.csv || fail "the unpacked program wrote $(od -c sample.csv | head -3)"
exit $failed
