#!/usr/bin/env bash
# The man page reads on an 80-column terminal: at MANWIDTH=80 no line is wider (a long command
# is broken with a continuation), and man finds nothing to warn of.
#   man-page.sh PAGE
page=$1
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }
export MANWIDTH=80 LC_ALL=C.UTF-8
failed=0
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || { echo "man warns: $warnings"; failed=1; }
wide=$(man -l "$page" 2>/dev/null | awk 'length > 80 {print NR ": " $0}')
[ -z "$wide" ] || { echo "lines wider than 80 columns:"; echo "$wide"; failed=1; }
exit $failed
