# The ordinary user that the permission cases run as when the tests run as root, and a place
# for that user's files. A private TMPDIR (pam_tmpdir gives each user one, mode 700) is closed
# to every other user: that user's files then go to /tmp.
as_unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups --)

# Prints TMPDIR (/tmp when unset) if the unprivileged user can enter it, else /tmp.
unprivileged_tmp() {
  local dir=${TMPDIR:-/tmp}
  [ "$dir" = /tmp ] || "${as_unprivileged[@]}" test -x "$dir" || dir=/tmp
  echo "$dir"
}
