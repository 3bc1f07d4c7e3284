#!/usr/bin/env bash
# Makes the Wine prefixes that the Windows tests run in, completely, before any test starts:
# the current user's and, when running as root, the one of the unprivileged user that the
# permission cases switch to. Wine that finds a prefix missing or unfinished makes it on the
# next start and says so on standard error, right into the output that a case compares.
#   prepare-wine.sh WINE-COMMAND...    (the command that runs a Windows program, Wine's loader last)
set -euo pipefail
wine=("$@")
loader=${wine[-1]}
wineserver=$(dirname "$loader")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) ||
  { echo "no wineserver beside $loader nor on PATH" >&2; exit 1; }
export WINEDEBUG=-all
if [ "$(id -u)" = 0 ]; then
  # shellcheck source=../unprivileged.sh
  source "$(dirname "$0")/../unprivileged.sh"
  prefix=$(unprivileged_tmp)/qlx2csv-wine-nobody
fi
# Debian 13's Wine, its server too, aborts as it starts whenever TMPDIR is set.
unset TMPDIR

# Console programs need none of Wine's display drivers; and Debian 13's Wine, finding no X
# display, tries Wayland's, whose library complains on standard error when there is no
# XDG_RUNTIME_DIR (as in CI). Wine's null driver has no such word.
registry_headless=(reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f)

# wineboot returns before Wine's own processes are done with the prefix; wineserver -w waits
# for them.
"${wine[@]}" wineboot -i >/dev/null 2>&1
"${wine[@]}" "${registry_headless[@]}" >/dev/null 2>&1
"$wineserver" -w

[ "$(id -u)" = 0 ] || exit 0
as_nobody=("${as_unprivileged[@]}" env HOME="$prefix" WINEPREFIX="$prefix")
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.complete" ]; then
  rm -rf "$prefix"
  mkdir -m 700 "$prefix"
  chown 65534:65534 "$prefix"
  "${as_nobody[@]}" "${wine[@]}" wineboot -i >/dev/null 2>&1
fi
"${as_nobody[@]}" "${wine[@]}" "${registry_headless[@]}" >/dev/null 2>&1
"${as_nobody[@]}" "$wineserver" -w
touch "$prefix/.complete"
