#!/bin/sh
# Prints each test of CTest's last run in BUILD_DIR that skipped, with the reason it gave (its
# "skipped: ..." line), so that a build's log says why:
#   tests/show-skipped.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); told = 0 }
  /^skipped: / && !told { lines[++count] = "  " name ": " substr($0, 10); told = 1 }
  END {
    if (count == 0) exit
    print "Skipped tests and why:"
    for (i = 1; i <= count; ++i) print lines[i]
    print ""
  }' "$log"
