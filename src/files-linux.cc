// Files and standard streams on Linux: opening the input, reads, writes, closes, and what kind
// of file a handle is.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <string>

#include "errors-linux.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// Reads and writes are split below the kernel's per-call limit.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// What the open lets through: a file or a block device, whose size is known before the read,
// and a directory, refused then as access denied.
bool HasSize(mode_t mode) noexcept { return S_ISREG(mode) || S_ISBLK(mode) || S_ISDIR(mode); }

}  // namespace

Handle OpenInput(const std::string& argument, const std::string&) {
  // A FIFO, a character device or a socket has no size to read: its words would be lost, and
  // opening it may wait for a writer or act on the device. It is refused before it is opened. A
  // name that cannot be looked at is left to the open, which reports why.
  struct stat named;
  if (stat(argument.c_str(), &named) == 0 && !HasSize(named.st_mode)) RaiseInOutError(kNotAFile);
  const int fd = open(argument.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(argument);
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kOpen);
  if (S_ISDIR(status.st_mode)) RaiseInOutError(5);
  // Another kind of file put in the name's place since it was looked at.
  if (!HasSize(status.st_mode)) RaiseInOutError(kNotAFile);
  return fd;
}

std::uint64_t FileSize(Handle file) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) RaiseSystemError(Operation::kRead);
  if (S_ISBLK(status.st_mode)) {
    std::uint64_t size;
    if (ioctl(Descriptor(file), BLKGETSIZE64, &size) != 0) RaiseSystemError(Operation::kRead);
    return size;
  }
  return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

std::uint64_t ReadAt(Handle file, void* buffer, std::uint64_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t left = size - done;
    const std::size_t chunk = left < kMaxTransfer ? static_cast<std::size_t>(left) : kMaxTransfer;
    const ssize_t got =
        pread(Descriptor(file), bytes + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(Operation::kRead);
    }
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

void CloseInput(Handle file) {
  if (close(Descriptor(file)) != 0 && errno != EINTR) RaiseInOutError(kCloseInputFailed);
}

void WritePieces(Handle file, const Piece* pieces, std::size_t count) {
  assert(count <= kMaxPieces);
  iovec vectors[kMaxPieces];
  std::size_t left = 0;
  // Empty pieces are left out: a write of nothing would read as one that took nothing.
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i].size > 0) vectors[left++] = {const_cast<char*>(pieces[i].data), pieces[i].size};
  }
  iovec* next = vectors;
  while (left > 0) {
    const ssize_t written = writev(Descriptor(file), next, static_cast<int>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(Operation::kWrite);
    }
    if (written == 0) RaiseInOutError(kWriteFault);  // retrying would wait forever
    // Past the pieces written whole, into the one written in part.
    auto taken = static_cast<std::size_t>(written);
    for (; left > 0 && taken >= next->iov_len; ++next, --left) taken -= next->iov_len;
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + taken;
      next->iov_len -= taken;
    }
  }
}

// Writes of 2 MiB, while workers format, now and then stalled the writer for tens of
// milliseconds in the file cache; 1 MiB kept every write as quick as the best of those.
std::size_t WriteSize() noexcept { return std::size_t{1} << 20; }

void Write(Handle file, const char* data, std::size_t size) {
  Piece piece = {data, size};
  WritePieces(file, &piece, 1);
}

void Close(Handle file) {
  // After EINTR the descriptor is gone and the data was handed over: not a failure.
  if (close(Descriptor(file)) != 0 && errno != EINTR) RaiseSystemError(Operation::kClose);
}

Handle StandardOutput() noexcept { return STDOUT_FILENO; }

StreamKind Kind(Handle file) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) RaiseSystemError(Operation::kWrite);
  if (S_ISREG(status.st_mode)) return StreamKind::kFile;
  if (S_ISCHR(status.st_mode)) return StreamKind::kConsole;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return StreamKind::kPipe;
  return StreamKind::kUnknown;
}

void WriteStandardErrorUnchecked(const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = write(STDERR_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace qlx::platform
