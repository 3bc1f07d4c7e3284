#!/usr/bin/env bash
# Makes the Wine prefixes that the Windows tests run in, completely, before any test starts,
# and removes them after the last: the current user's, named by WINEPREFIX in the command that
# runs a Windows program (in the build tree), and, when running as root, the one of the
# unprivileged user that the permission cases switch to, $(unprivileged_tmp)/NAME with NAME
# from QLX2CSV_WINE_UNPRIVILEGED_NAME. Wine that finds a prefix missing or unfinished makes it
# on the next start and says so on standard error, right into the output that a case compares.
#   wine-prefixes.sh make|remove WINE-COMMAND...
# (WINE-COMMAND: the command that runs a Windows program, Wine's loader last.)
set -euo pipefail
action=$1
shift
wine=("$@")
loader=${wine[-1]}
wineserver=$(dirname "$loader")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) ||
  { echo "no wineserver beside $loader nor on PATH" >&2; exit 1; }
export WINEDEBUG=-all
own= anywhere=()  # the command without its prefix, for the unprivileged user's
for word in "${wine[@]}"; do
  case $word in
    WINEPREFIX=*) own=${word#WINEPREFIX=} ;;
    XDG_CACHE_HOME=*) ;;  # the unprivileged user's goes into its prefix, its HOME
    *) anywhere+=("$word") ;;
  esac
done
[ -n "$own" ] || { echo "the Wine command sets no WINEPREFIX: the tests would use the user's own" >&2; exit 1; }
unprivileged=
if [ "$(id -u)" = 0 ]; then
  # shellcheck source=../unprivileged.sh
  source "$(dirname "$0")/../unprivileged.sh"
  unprivileged=$(unprivileged_tmp)/${QLX2CSV_WINE_UNPRIVILEGED_NAME:?names the unprivileged user\'s prefix}
fi
# Debian 13's Wine, its server too, aborts as it starts whenever TMPDIR is set.
unset TMPDIR

# remove_prefix PREFIX USER-COMMAND...: stops the prefix's server (which would otherwise linger
# a few seconds in a removed directory) and removes the prefix, its cache beside it, and the
# directory of its server's socket, which Wine keeps in /tmp/.wine-UID or /tmp/wine-XXXXXX and
# names after the prefix's device and inode.
remove_prefix() {
  local prefix=$1 key uid directory
  shift
  [ -d "$prefix" ] || { rm -rf "$prefix.cache"; return 0; }
  key=server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")
  uid=$("$@" id -u)
  "$@" env HOME="$prefix" WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  rm -rf "$prefix" "$prefix.cache"
  for directory in /tmp/.wine-"$uid" /tmp/wine-*; do
    [ -d "$directory/$key" ] && [ "$(stat -c %u "$directory")" = "$uid" ] || continue
    rm -rf "${directory:?}/$key"
    rmdir "$directory" 2>/dev/null || true
  done
}

if [ "$action" = remove ]; then
  remove_prefix "$own" env
  if [ -n "$unprivileged" ]; then
    remove_prefix "$unprivileged" "${as_unprivileged[@]}"
    rm -f "$unprivileged.lock"
  fi
  exit 0
fi

# Console programs need none of Wine's display drivers; and Debian 13's Wine, finding no X
# display, tries Wayland's, whose library complains on standard error when there is no
# XDG_RUNTIME_DIR (as in CI). Wine's null driver has no such word.
registry_headless=(reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f)

# wineboot returns before Wine's own processes are done with the prefix; wineserver -w waits
# for them.
"${wine[@]}" wineboot -i >/dev/null 2>&1
"${wine[@]}" "${registry_headless[@]}" >/dev/null 2>&1
WINEPREFIX=$own "$wineserver" -w

[ -n "$unprivileged" ] || exit 0
as_nobody=("${as_unprivileged[@]}" env HOME="$unprivileged" WINEPREFIX="$unprivileged")
exec 9>"$unprivileged.lock"
flock 9
if [ ! -f "$unprivileged/.complete" ]; then
  rm -rf "$unprivileged"
  mkdir -m 700 "$unprivileged"
  chown 65534:65534 "$unprivileged"
  "${as_nobody[@]}" "${anywhere[@]}" wineboot -i >/dev/null 2>&1
fi
"${as_nobody[@]}" "${anywhere[@]}" "${registry_headless[@]}" >/dev/null 2>&1
"${as_nobody[@]}" "$wineserver" -w
touch "$unprivileged/.complete"
