// Handles of their own for the threads that read an input in parts on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "errors-linux.h"
#include "platform.h"

namespace qlx::platform {

// Threads reading through one open file take and drop a reference to it with every read,
// each on its own processor: a file opened anew for each keeps that count off the others'.
Handle ReopenForReading(Handle file) noexcept {
  const int fd = Descriptor(file);
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int copy = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (copy < 0) return kNoHandle;
  struct stat original, reopened;
  if (fstat(fd, &original) != 0 || fstat(copy, &reopened) != 0 ||
      original.st_dev != reopened.st_dev || original.st_ino != reopened.st_ino) {
    close(copy);
    return kNoHandle;
  }
  return copy;
}

}  // namespace qlx::platform
