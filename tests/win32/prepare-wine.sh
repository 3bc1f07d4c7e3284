#!/usr/bin/env bash
# Makes the Wine prefixes that the Windows tests run in, completely, before any test starts:
# the current user's and, when running as root, the one of the unprivileged user that the
# permission cases switch to. Wine that finds a prefix missing or unfinished makes it on the
# next start and says so on standard error, right into the output that a case compares.
#   prepare-wine.sh WINE
set -euo pipefail
wine=$1
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) ||
  { echo "no wineserver beside $wine nor on PATH" >&2; exit 1; }
export WINEDEBUG=-all

# wineboot returns before Wine's own processes are done with the prefix; wineserver -w waits
# for them.
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

[ "$(id -u)" = 0 ] || exit 0
# shellcheck source=../unprivileged.sh
source "$(dirname "$0")/../unprivileged.sh"
prefix=$(unprivileged_tmp)/qlx2csv-wine-nobody
as_nobody=("${as_unprivileged[@]}" env HOME="$prefix" WINEPREFIX="$prefix")
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.complete" ] && exit 0
rm -rf "$prefix"
mkdir -m 700 "$prefix"
chown 65534:65534 "$prefix"
"${as_nobody[@]}" "$wine" wineboot -i >/dev/null 2>&1
"${as_nobody[@]}" "$wineserver" -w
touch "$prefix/.complete"
