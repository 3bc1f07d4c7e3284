// An input read in parts on Linux, watched while it is read: under a read lease, with its
// signal, or by its size and times.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>

#include "errors-linux.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {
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

}  // namespace qlx::platform
