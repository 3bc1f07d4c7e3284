// The CSV file on Linux: opened, taken for the run by its locks, and only then emptied
// (truncated).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errors-linux.h"
#include "failures.h"
#include "leases-linux.h"
#include "platform.h"

namespace qlx::platform {
namespace {

bool IsFile(const struct stat& status, int descriptor) noexcept {
  struct stat other;
  return descriptor >= 0 && fstat(descriptor, &other) == 0 && S_ISREG(other.st_mode) &&
         other.st_dev == status.st_dev && other.st_ino == status.st_ino;
}

// The same file seen through another file system (an overlay's layer, a FUSE mirror) has
// another device number but, where that file system passes them on, the same inode number, size
// and modification time: the CSV may then be the input.
bool MayBeViewOf(const struct stat& status, int descriptor) noexcept {
  struct stat other;
  return descriptor >= 0 && fstat(descriptor, &other) == 0 && other.st_ino == status.st_ino &&
         other.st_size == status.st_size && other.st_mtim.tv_sec == status.st_mtim.tv_sec &&
         other.st_mtim.tv_nsec == status.st_mtim.tv_nsec;
}

// A file system without locks cannot tell who holds a file: it is written unlocked there.
bool HasNoLocks(int error) noexcept {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP;
}

}  // namespace

Handle CreateOutput(const std::string& name, Handle keep_apart) {
  // Not truncated on opening: a file that is not this run's to write must stay as it was. A new
  // file is made apart from one that exists, whose mode the user's umask does not decide. Both
  // opens ask to create, so that the system's protections of sticky directories apply
  // (fs.protected_regular, fs.protected_fifos): a file or FIFO that another user planted in
  // one, such as the system's temporary directory, is refused (EACCES), not written into.
  bool existed = false;
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0 && errno == EEXIST) {
    existed = true;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  }
  if (fd < 0) RaiseOpenError(name);
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kWrite);
  if (!S_ISREG(status.st_mode)) return fd;
  // A file that nobody may write is read-only for root too, whom the system lets write it.
  if (existed && (status.st_mode & 0222) == 0) RaiseInOutError(5);
  if (IsFile(status, STDOUT_FILENO) || IsFile(status, STDERR_FILENO) ||
      IsFile(status, Descriptor(keep_apart))) {
    RaiseInOutError(kSharingViolation);
  }
  // The input read in parts, watched under a lease, may be the CSV under another name that no
  // identity shows: opening that name for writing then broke the lease (a FUSE mirror opens the
  // file itself). A lease broken by anyone before the CSV is emptied is refused all the same.
  if (LeaseBroken(keep_apart) || MayBeViewOf(status, Descriptor(keep_apart))) {
    RaiseInOutError(kSharingViolation);
  }
  // Another run, or any writer that locks it, holds it.
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) RaiseInOutError(kSharingViolation);
    if (!HasNoLocks(errno)) RaiseSystemError(Operation::kOpen);
  }
  // Most programs lock with fcntl or lockf instead, which flock does not see. A write lock of
  // the open file's own on the whole file conflicts with every lock of theirs, shared or not,
  // and keeps them from taking one for as long as the run writes.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) RaiseInOutError(kSharingViolation);
    if (!HasNoLocks(errno)) RaiseSystemError(Operation::kOpen);
  }
  // An empty file stays untouched: truncating it again would only make the file system flush
  // the whole text at close, as it does for a file rewritten after truncation.
  if (status.st_size > 0 && ftruncate(fd, 0) != 0) RaiseSystemError(Operation::kWrite);
  return fd;
}

}  // namespace qlx::platform
