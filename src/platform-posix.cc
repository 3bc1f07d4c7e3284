// POSIX services, with failures given the Windows system error code of the same condition.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "failure_report.h"
#include "platform.h"

extern "C" char __executable_start;  // set by the linker at the start of the loaded image

namespace qlx::platform {
namespace {

// Reads and writes are split below the kernel's per-call limit.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

enum class Operation { kOpen, kRead, kWrite, kClose };

std::int32_t SystemErrorCode(int error, Operation operation) noexcept {
  switch (error) {
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;  // ERROR_ACCESS_DENIED
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case ETXTBSY:
    case EBUSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case ENXIO:
      return kUnknownFileType;  // a socket or a device that is not there
    case ENOSPC:
    case EDQUOT:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EFBIG:
      return 223;  // ERROR_FILE_TOO_LARGE
    case EPIPE:
      return 232;  // ERROR_NO_DATA: the pipe is being closed
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    default:
      switch (operation) {
        case Operation::kOpen:
          return 110;  // ERROR_OPEN_FAILED
        case Operation::kRead:
          return 30;  // ERROR_READ_FAULT
        case Operation::kWrite:
        case Operation::kClose:
          return 29;  // ERROR_WRITE_FAULT
      }
      return 29;
  }
}

[[noreturn, gnu::noinline]] void RaiseSystemError(Operation operation) {
  RaiseInOutErrorAt(SystemErrorCode(errno, operation), __builtin_return_address(0));
}

// A missing file is "file not found" only when the directory it should be in exists.
[[noreturn, gnu::noinline]] void RaiseOpenError(const std::string& name) {
  const int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : name.substr(0, slash);
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      RaiseInOutErrorAt(3, __builtin_return_address(0));
    }
  }
  RaiseInOutErrorAt(SystemErrorCode(error, Operation::kOpen), __builtin_return_address(0));
}

int Descriptor(Handle file) noexcept { return static_cast<int>(file); }

}  // namespace

void Initialize() {
  // A reader that has gone away, or a file size limit reached, must show as a failed write
  // (codes 232 and 223), not end the process.
  for (const int signal_number : {SIGPIPE, SIGXFSZ}) {
    if (signal(signal_number, SIG_IGN) == SIG_ERR) RaiseSystemError(Operation::kOpen);
  }
  // A standard stream that was closed keeps its descriptor taken, read-only: no file opened
  // later can land on it, and writing to the stream fails as on a closed handle.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
      if (open("/dev/null", O_RDONLY) != stream) RaiseSystemError(Operation::kOpen);
    }
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

bool IsLeadByte(unsigned char) noexcept { return false; }

unsigned ProcessorCount() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

std::uint64_t PhysicalMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// Blocks of a huge page or more are aligned to and advised for huge pages: touching them then
// takes a fault per 2 MiB rather than per 4 KiB.
constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

void* AllocateBlock(std::uint64_t size) noexcept {
  if (size > SIZE_MAX - kHugePage) return nullptr;
  if (size < kHugePage) return std::malloc(static_cast<std::size_t>(size));
  const auto rounded = static_cast<std::size_t>((size + kHugePage - 1) / kHugePage * kHugePage);
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: may be refused
  return block;
}

void FreeBlock(void* block, std::uint64_t) noexcept { std::free(block); }

namespace {

// Made before the mapping exists: the signal handler can report it without allocating.
const EInOutError* truncated_input = nullptr;
const char* mapped_begin = nullptr;
const char* mapped_end = nullptr;

void OnBusError(int signal_number, siginfo_t* info, void*) {
  const auto* address = static_cast<const char*>(info->si_addr);
  if (truncated_input != nullptr && address >= mapped_begin && address < mapped_end) {
    FailureReport(*truncated_input);  // once, whichever thread gets there first
  }
  // Not ours: let the default action end the process.
  ::signal(signal_number, SIG_DFL);
}

}  // namespace

const void* MapFile(Handle file, std::uint64_t size) noexcept {
  if (size == 0 || size > SIZE_MAX) return nullptr;
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  static const EInOutError truncated(kReadBeyondEnd, __builtin_return_address(0));
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, nullptr) != 0) return nullptr;
  const auto length = static_cast<std::size_t>(size);
  void* view = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, Descriptor(file), 0);
  if (view == MAP_FAILED) return nullptr;
  // Rows are read front to back, column block beside column block: read ahead, and early.
  madvise(view, length, MADV_SEQUENTIAL);  // advice only: may be refused
  truncated_input = &truncated;
  mapped_begin = static_cast<const char*>(view);
  mapped_end = mapped_begin + length;
  return view;
}

std::uint64_t PageSize() noexcept {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

void ReleaseMappedPages(const void* view, std::uint64_t offset, std::uint64_t length) noexcept {
  const std::uint64_t page = PageSize();
  const std::uint64_t first = (offset + page - 1) / page * page;
  const std::uint64_t end = (offset + length) / page * page;
  if (end <= first) return;
  // Advice only: pages that stay mapped cost memory, not correctness.
  madvise(const_cast<char*>(static_cast<const char*>(view)) + first,
          static_cast<std::size_t>(end - first), MADV_DONTNEED);
}

void UnmapFile(const void* view, std::uint64_t size) noexcept {
  truncated_input = nullptr;
  munmap(const_cast<void*>(view), static_cast<std::size_t>(size));
}

Handle OpenInput(const std::string& argument, const std::string&) {
  const int fd = open(argument.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOpenError(argument);
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kOpen);
  if (S_ISDIR(status.st_mode)) RaiseInOutError(5);
  return fd;
}

std::uint64_t FileSize(Handle file) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) RaiseSystemError(Operation::kRead);
  return S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
}

FileVersion Version(Handle file) {
  struct stat status;
  if (fstat(Descriptor(file), &status) != 0) RaiseSystemError(Operation::kRead);
  constexpr std::int64_t kNanoseconds = 1000000000;
  return {static_cast<std::uint64_t>(status.st_size),
          status.st_mtim.tv_sec * kNanoseconds + status.st_mtim.tv_nsec,
          status.st_ctim.tv_sec * kNanoseconds + status.st_ctim.tv_nsec};
}

Handle Duplicate(Handle file) {
  const int copy = fcntl(Descriptor(file), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) RaiseSystemError(Operation::kOpen);
  return copy;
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
  // An empty file stays untouched: emptying it again would only make the file system flush
  // the whole text at close, as it does for a file rewritten after truncation.
  if (status.st_size > 0 && ftruncate(fd, 0) != 0) RaiseSystemError(Operation::kWrite);
  return fd;
}

void WritePieces(Handle file, Piece* pieces, std::size_t count) {
  constexpr std::size_t kMaxPieces = 64;
  for (;;) {
    // Empty pieces are written already: a write of nothing would read as one that took nothing.
    while (count > 0 && pieces->size == 0) {
      ++pieces;
      --count;
    }
    if (count == 0) return;
    iovec vectors[kMaxPieces];
    const std::size_t batch = count < kMaxPieces ? count : kMaxPieces;
    for (std::size_t i = 0; i < batch; ++i)
      vectors[i] = {const_cast<char*>(pieces[i].data), pieces[i].size};
    const ssize_t written = writev(Descriptor(file), vectors, static_cast<int>(batch));
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(Operation::kWrite);
    }
    if (written == 0) RaiseInOutError(kWriteFault);  // retrying would wait forever
    // Past the pieces written whole, into the one written in part.
    auto left = static_cast<std::size_t>(written);
    while (left >= pieces->size) {
      left -= pieces->size;
      ++pieces;
      --count;
      if (count == 0) return;
    }
    pieces->data += left;
    pieces->size -= left;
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

std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return 0;
  std::size_t start = static_cast<std::size_t>(length);
  while (start > 0 && path[start - 1] != '/') --start;
  std::size_t size = static_cast<std::size_t>(length) - start;
  if (size > capacity) size = capacity;
  std::memcpy(buffer, path + start, size);
  return size;
}

std::uint32_t CodeOffset(const void* address) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

void ToConsoleCodePage(char*, std::size_t) noexcept {}

void ExitProcess(int status) noexcept { std::_Exit(status); }

}  // namespace qlx::platform
