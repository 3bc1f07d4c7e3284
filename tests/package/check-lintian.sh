#!/usr/bin/env bash
# Debian's package checker finds nothing in the .deb.
#   check-lintian.sh CPACK SOURCE_DIR PACKAGE_VERSION
source "$(dirname "$0")/common.sh"
cpack=$1 source=$2 version=$3
require dpkg-deb dpkg-shlibdeps file lintian
make_package DEB "$cpack" "$source" release
deb=$scratch/out/qlx2csv_${version}_$(dpkg --print-architecture).deb
# As root, lintian says on standard error that it would rather not be: only its tags count.
# Its temporary files in the scratch directory, which goes when the check ends.
TMPDIR=$scratch lintian "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err"
status=$?
if [ "$status" != 0 ] || [ -s "$scratch/lintian.out" ]; then
  fail "lintian, status $status:
$(cat "$scratch/lintian.out" "$scratch/lintian.err")"
fi
exit $failed
