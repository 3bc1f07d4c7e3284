# A CSV name that reaches the input read in parts through another view of it, on another
# device: a symbolic link into an overlay's lower layer while the input is read through the
# merged directory, and one into a FUSE mirror of the input's directory (bindfs). Each is
# refused with the sharing violation before anything is emptied, and the input stays whole: the
# views show the input's inode number, size and modification time, and the mirror's open for
# writing breaks the run's own lease on the input. (Read whole, the input is closed before the
# CSV is made, and the CSV text takes the words' place, as through any link.)
[ "${QLX2CSV_TARGET:-linux}" = windows ] &&
  skip "overlays and FUSE mirrors are Linux's: the Windows build's sharing keeps the CSV off the input it reads in parts (csv_is_the_input)"
have_in_parts || skip "no program that reads every input in parts"
changes_the_machine "makes an overlay mount and a FUSE mount"
[ "$(id -u)" = 0 ] || skip "only root may mount an overlay and a FUSE mirror here"
command -v bindfs >/dev/null || skip "no bindfs (Debian's bindfs package) to mirror a directory"
mkdir lower upper overlay-work merged real mirror
trap 'for view in merged mirror; do mountpoint -q $view && { umount $view || umount -l $view; }; done' EXIT
mount -t overlay overlay -o "lowerdir=$PWD/lower,upperdir=$PWD/upper,workdir=$PWD/overlay-work" \
  merged 2>report || skip "no overlay mount to be had: $(cat report)"
bindfs real mirror 2>report || skip "no FUSE mirror to be had: $(cat report)"
words lower/layer.qlx 1 2 3 4
ln -s "$PWD/lower/layer.qlx" merged/layer.csv
words real/mirrored.qlx 5 6 7 8
ln -s "$PWD/mirror/mirrored.qlx" real/mirrored.csv
for input in merged/layer.qlx real/mirrored.qlx; do
  qlx2csv_in_parts $input 2 2>&1
  echo "status $?"
done
echo 0 >"$RECORD/status"
