// Linux services, with failures given the Windows system error code of the same condition.
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <string_view>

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

namespace {

// The smaller of two memory sizes, 0 standing for none known.
std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) noexcept {
  return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

// A limit read from a cgroup file: a byte count, or 0 for none ("max", or the huge page
// multiple that cgroup v1 shows for no limit) or no such file.
std::uint64_t ReadLimit(const std::string& path) noexcept {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  std::uint64_t value = 0;
  for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value >= std::uint64_t{1} << 62) return 0;
  }
  return value;
}

// The smallest limit along a cgroup's path, from the cgroup up to the hierarchy's root. Inside
// a container the path names cgroups outside it: the root is then the container's own.
std::uint64_t PathLimit(std::string_view root, std::string_view path, std::string_view file) {
  std::uint64_t smallest = 0;
  for (;;) {
    std::string name(root);
    name.append(path).append(file);
    smallest = Smaller(smallest, ReadLimit(name));
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string_view::npos) return smallest;
    path = path.substr(0, slash);
  }
}

// The memory limit of this process's cgroups: cgroup v2's memory.max, or v1's memory
// controller's limit, whichever the system has; 0 for none.
std::uint64_t CgroupLimit() noexcept {
  try {
    const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string table;
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) {
      table.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    std::uint64_t smallest = 0;
    std::string_view rest = table;
    while (!rest.empty()) {
      // Lines of "ID:CONTROLLERS:PATH": "0::PATH" for v2, CONTROLLERS naming memory for v1.
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first == line.npos ? line.size() : first + 1);
      if (second == line.npos) continue;
      const std::string_view controllers = line.substr(first + 1, second - first - 1);
      const std::string_view path = line.substr(second + 1);
      std::uint64_t limit = 0;
      if (line.substr(0, first) == "0" && controllers.empty()) {
        limit = PathLimit("/sys/fs/cgroup", path, "/memory.max");
      } else if (controllers == "memory" || controllers.starts_with("memory,") ||
                 controllers.ends_with(",memory") ||
                 controllers.find(",memory,") != controllers.npos) {
        limit = PathLimit("/sys/fs/cgroup/memory", path, "/memory.limit_in_bytes");
      }
      smallest = Smaller(smallest, limit);
    }
    return smallest;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::uint64_t UsableMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::uint64_t memory =
      pages > 0 && page_size > 0
          ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
          : 0;
  return Smaller(memory, CgroupLimit());
}

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex is the word itself");

// The futex call that takes the C library's timespec: its time64 form where time_t is 64-bit
// on a 32-bit system.
#ifdef SYS_futex_time64
constexpr long kFutexCall = sizeof(std::time_t) > sizeof(long) ? SYS_futex_time64 : SYS_futex;
#else
constexpr long kFutexCall = SYS_futex;
#endif

// Every outcome of a wait (woken, the word changed, the time up, a signal, a failure) sends the
// caller back to look at what it waits for, and a wake has no outcome its caller could act on:
// their results are not needed.
void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
               const timespec* limit) noexcept {
  syscall(kFutexCall, &word, FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word, int threads) noexcept {
  syscall(kFutexCall, &word, FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}

}  // namespace

void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  FutexWait(word, seen, nullptr);
}

void WakeOne(std::atomic<std::uint32_t>& word) noexcept { FutexWake(word, 1); }

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { FutexWake(word, INT_MAX); }

bool BriefWaitsEnd() noexcept { return true; }

void WaitBrieflyWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  constexpr timespec kLimit{0, std::chrono::nanoseconds(kBriefWait).count()};
  FutexWait(word, seen, &kLimit);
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

int CurrentProcessor() noexcept { return sched_getcpu(); }

bool AvoidProcessor(int processor) noexcept {
  cpu_set_t set;
  if (processor < 0 || processor >= CPU_SETSIZE) return false;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  if (!CPU_ISSET(processor, &set) || CPU_COUNT(&set) < 2) return false;
  CPU_CLR(processor, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

namespace {

// The leased input and whether a writer has asked for it, shared with the signal handler.
std::atomic<int> leased_file{-1};
std::atomic<bool> lease_broken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A process that opens the leased file for writing waits until the lease is given up: at
// once, so that it is not held up for the system's lease-break time (45 s by default).
void OnLeaseBreak(int) noexcept {
  const int saved = errno;
  const int file = leased_file.exchange(-1);
  if (file >= 0) fcntl(file, F_SETLEASE, F_UNLCK);
  lease_broken.store(true);
  errno = saved;
}

// What a write to a file changes, where no lease tells of it: its size and its modification
// and change times.
struct FileVersion {
  off_t size;
  timespec modified, changed;
  bool operator==(const FileVersion& other) const noexcept {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileVersion VersionOf(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kRead);
  return {status.st_size, status.st_mtim, status.st_ctim};
}

class LeasedInput final : public WatchedInput {
 public:
  explicit LeasedInput(int fd) noexcept : fd_(fd) {}
  LeasedInput(const LeasedInput&) = delete;
  LeasedInput& operator=(const LeasedInput&) = delete;
  ~LeasedInput() override {
    if (fd_ >= 0) close(fd_);  // on a failure's way out: the end of the process would close it
  }

  // Takes the lease, or the size and times where none is to be had.
  void Watch(std::uint64_t size) {
    struct sigaction action {};
    action.sa_handler = OnLeaseBreak;
    // Restarted: the run's own calls go on once the lease is given up.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, nullptr) != 0) RaiseSystemError(Operation::kOpen);
    lease_broken.store(false);
    leased_file.store(fd_);
    if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      leased_ = true;
      // The break's signal goes to this thread, the writer's, which makes system calls all
      // along, rather than to any thread of the process: one asleep in a futex wait that does
      // not return to the program would keep it from a thread sanitizer's deferred delivery.
      // Taking the lease made the whole process its owner; where a thread cannot be owner,
      // the process stays it.
      f_owner_ex owner{F_OWNER_TID, gettid()};
      if (fcntl(fd_, F_SETOWN_EX, &owner) != 0 && errno != EINVAL) {
        RaiseSystemError(Operation::kOpen);
      }
    } else {
      leased_file.store(-1);
      // EAGAIN: some process has it open for writing. Else no lease to be had: EACCES for a
      // file of another user's without the right to lease it, EINVAL on a file system without
      // leases (network, FUSE); the size and times are watched instead.
      if (errno == EAGAIN) RaiseInOutError(kSharingViolation);
    }
    version_ = VersionOf(fd_);
    version_.size = static_cast<off_t>(size);  // as the run's size query saw it
  }

  std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t offset) override {
    return ReadAt(fd_, buffer, size, offset);
  }
  bool Changed() override { return (leased_ && lease_broken.load()) || VersionOf(fd_) != version_; }
  Handle file() const noexcept override { return fd_; }
  void Close() override {
    leased_file.store(-1);
    const int fd = fd_;
    fd_ = -1;
    CloseInput(fd);
  }

 private:
  int fd_;
  bool leased_ = false;
  FileVersion version_{};
};

}  // namespace

// The run closes the input once it is read, so the watch keeps a descriptor of its own: the
// lease belongs to the open file that both share.
std::unique_ptr<WatchedInput> WatchInput(Handle input, std::uint64_t size) {
  const int fd = fcntl(Descriptor(input), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) RaiseSystemError(Operation::kOpen);
  auto watched = std::make_unique<LeasedInput>(fd);
  watched->Watch(size);
  return watched;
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

void WritePieces(Handle file, const Piece* pieces, std::size_t count) {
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

std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return 0;
  return CopyFileName({path, static_cast<std::size_t>(length)}, "/", buffer, capacity);
}

std::uint32_t CodeOffset(const void* address) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

void ToConsoleCodePage(char*, std::size_t) noexcept {}

void ExitProcess(int status) noexcept { std::_Exit(status); }

}  // namespace qlx::platform
