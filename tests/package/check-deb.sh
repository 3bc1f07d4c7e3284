#!/usr/bin/env bash
# The .deb: its file name, fields and contents (the README, the changes, the copyright file, its
# own Debian changelog, the examples and the manual page beside the binary, each as the tree has
# it), its hardening, and a binary that, unpacked beside the package rather than installed,
# converts a file.
#   check-deb.sh CPACK SOURCE_DIR PACKAGE_VERSION [PRESET ARCHITECTURE EMULATOR...]
# PACKAGE_VERSION is the release's version and the package's own Debian revision. A cross build
# names the preset of its release build, its Debian architecture and the emulator that runs its
# programs.
source "$(dirname "$0")/common.sh"
cpack=$1 source=$2 package_version=$3
version=${package_version%-*}
licence=$(cd "$(dirname "$0")/../.." && pwd)/LICENSE
require dpkg-deb dpkg-shlibdeps file perl readelf
architecture=${5:-$(dpkg --print-architecture)}
emulator=("${@:6}")
# dpkg-shlibdeps takes the dependencies from the C library of the package's architecture.
dpkg-query -W "libc6:$architecture" >/dev/null 2>&1 ||
  { echo "skipped: libc6:$architecture is not installed (dpkg --add-architecture $architecture)"; exit 77; }
make_package DEB "$cpack" "$source" "${4:-release}"
deb=$scratch/out/qlx2csv_${package_version}_$architecture.deb
[ -f "$deb" ] || { echo "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"; exit 1; }

files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}')
expected="-rwxr-xr-x root/root ./usr/bin/qlx2csv
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/copyright
-rw-r--r-- root/root ./usr/share/doc/qlx2csv/examples/sample.qlx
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
[ "$(dpkg-deb --field "$deb" Version)" = "$package_version" ] || fail "wrong version"
[ "$(dpkg-deb --field "$deb" Architecture)" = "$architecture" ] || fail "wrong architecture"
# Computed from the binary: the C library, with the version its symbols need.
dpkg-deb --field "$deb" Depends | grep -Eq '^libc6 \(>= [0-9.]+\)$' ||
  fail "Depends is '$(dpkg-deb --field "$deb" Depends)', not the C library alone"
[ "$(dpkg-deb --field "$deb" Description | wc -l)" -ge 2 ] || fail "no long description"

dirs=$(dpkg-deb --contents "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print $1, $6}')
[ -z "$dirs" ] || fail "directories of another mode than 755: $dirs"

dpkg-deb -x "$deb" "$scratch/root"
zcat "$scratch/root/usr/share/man/man1/qlx2csv.1.gz" | grep -q "^\\.TH QLX2CSV 1 [0-9-]* \"qlx2csv $version\"" ||
  fail "the manual page does not read as one of version $version: $(zcat "$scratch/root/usr/share/man/man1/qlx2csv.1.gz" | head -n 1)"
doc=$scratch/root/usr/share/doc/qlx2csv
tree=$(cd "$(dirname "$0")/../.." && pwd)
cmp -s "$doc/copyright" "$tree/packaging/copyright" || fail "the copyright file is not packaging/copyright"
zcat "$doc/changelog.gz" | cmp -s - "$tree/CHANGELOG.md" || fail "changelog.gz is not CHANGELOG.md"
zcat "$doc/changelog.Debian.gz" | cmp -s - "$tree/packaging/changelog" ||
  fail "changelog.Debian.gz is not packaging/changelog"
cmp -s "$doc/examples/sample.qlx" "$tree/examples/sample.qlx" ||
  fail "the examples are not those of examples/"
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
# The package's Debian changelog's newest entry is this package's, signed by the Maintainer
# field's address; the changes tell this release; Debian's own package of it, debian/ where the
# tree has it, is of the same release under a revision of Debian's (1 and up), never the
# package's own, with the same Maintainer.
zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -qx "qlx2csv ($package_version) unstable; urgency=medium" ||
  fail "the Debian changelog's first entry is not for $package_version: $(zcat "$doc/changelog.Debian.gz" | head -n 1)"
zcat "$doc/changelog.Debian.gz" | grep -qF -- " -- $(dpkg-deb --field "$deb" Maintainer)  " ||
  fail "the Debian changelog is not signed by the maintainer"
grep -q "^## $version (" "$tree/CHANGELOG.md" || fail "CHANGELOG.md tells nothing of $version"
if [ -d "$tree/debian" ]; then
  head -n 1 "$tree/debian/changelog" | grep -Eq "^qlx2csv \($version-[1-9][0-9]*\) " ||
    fail "debian/changelog's newest entry is not Debian's package of $version: $(head -n 1 "$tree/debian/changelog")"
  grep -qxF "Maintainer: $(dpkg-deb --field "$deb" Maintainer)" "$tree/debian/control" ||
    fail "debian/control's Maintainer is not the package's, $(dpkg-deb --field "$deb" Maintainer)"
fi
case ${package_version#"$version"-} in
  0[a-z]*[0-9]) ;;
  *) fail "the package's version $package_version could be taken for one of Debian's" ;;
esac
# Debian's hardening: a position-independent executable, its relocations read-only and bound at
# start-up, the stack protector, and fortified calls in the compile lines (the program has no
# call whose buffer size the compiler knows, so its binary shows no checked one).
program=$scratch/root/usr/bin/qlx2csv
elf=$(readelf -W -h -d -l --dyn-syms "$program")
grep -q 'Type: *DYN' <<<"$elf" || fail "not a position-independent executable"
grep -q 'FLAGS.*BIND_NOW' <<<"$elf" || fail "symbols are not bound at start-up"
grep -q GNU_RELRO <<<"$elf" || fail "no read-only relocations"
grep -q __stack_chk_fail <<<"$elf" || fail "no stack protector"
grep -q -- '-fstack-protector-strong' "$scratch/build/CMakeFiles/qlx2csv_core.dir/flags.make" &&
  grep -q -- '-D_FORTIFY_SOURCE=2' "$scratch/build/CMakeFiles/qlx2csv_core.dir/flags.make" ||
  fail "the program is compiled without the stack protector or fortified calls"

# cmake --install, from the same build: the program and its documents, none of Debian's files.
cmake --install "$scratch/build" --prefix "$scratch/installed" >/dev/null || fail "cmake --install failed"
installed=$(cd "$scratch/installed" && find . -type f | sort)
expected="./bin/qlx2csv
./share/doc/qlx2csv/CHANGELOG.md
./share/doc/qlx2csv/LICENSE
./share/doc/qlx2csv/README.md
./share/doc/qlx2csv/examples/sample.qlx
./share/man/man1/qlx2csv.1.gz"
[ "$installed" = "$expected" ] || fail "cmake --install installed
$installed
instead of
$expected"

cd "$scratch" || exit 1
printf 'JX QLX to CSV converter\r\n' >expected.banner
"${emulator[@]}" root/usr/bin/qlx2csv sample.qlx 3 >banner || fail "the unpacked program failed: status $?"
head -c 25 banner | cmp -s - expected.banner || fail "the unpacked program printed $(od -c banner | head -3)"
cmp -s sample.csv expected.csv || fail "the unpacked program wrote $(od -c sample.csv | head -3)"
exit $failed
