// The CSV file on Linux: opened, taken for the run by its locks, and only then emptied.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errors-linux.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {
namespace {

bool IsFile(const struct stat& status, int descriptor) noexcept {
  struct stat other;
  return descriptor >= 0 && fstat(descriptor, &other) == 0 && S_ISREG(other.st_mode) &&
         other.st_dev == status.st_dev && other.st_ino == status.st_ino;
}

}  // namespace

Handle CreateOutput(const std::string& name, Handle keep_apart) {
  // Not emptied on opening: a file that is not this run's to write must stay as it was.
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) RaiseOpenError(name);
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kWrite);
  if (!S_ISREG(status.st_mode)) return fd;
  if (IsFile(status, STDOUT_FILENO) || IsFile(status, STDERR_FILENO) ||
      IsFile(status, Descriptor(keep_apart))) {
    RaiseInOutError(kSharingViolation);
  }
  // Another run, or any writer that locks it, holds it. A file system without locks cannot
  // tell: the file is written unlocked there.
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno == EWOULDBLOCK) RaiseInOutError(kSharingViolation);
    if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) {
      RaiseSystemError(Operation::kOpen);
    }
  }
  // Many writers lock with fcntl or lockf instead, which flock does not see: a write lock of
  // theirs anywhere in the file is asked for, as a read lock would conflict with it.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &lock) != 0) {
    if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) {
      RaiseSystemError(Operation::kOpen);
    }
  } else if (lock.l_type != F_UNLCK) {
    RaiseInOutError(kSharingViolation);
  }
  // An empty file stays untouched: emptying it again would only make the file system flush
  // the whole text at close, as it does for a file rewritten after truncation.
  if (status.st_size > 0 && ftruncate(fd, 0) != 0) RaiseSystemError(Operation::kWrite);
  return fd;
}

}  // namespace qlx::platform
