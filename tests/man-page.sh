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
# Characters, not bytes: groff hyphenates with U+2010 in a UTF-8 locale.
wide=$(man -l "$page" 2>/dev/null | perl -CS -ne 'chomp; print "$.: $_\n" if length > 80')
[ -z "$wide" ] || { echo "lines wider than 80 columns:"; echo "$wide"; failed=1; }
exit $failed
