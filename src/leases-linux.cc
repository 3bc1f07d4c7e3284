// An input read in parts on Linux, watched while it is read: under a read lease, whose break
// a thread of its own answers, or by its size and modification time.
#include "leases-linux.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <thread>

#include "errors-linux.h"
#include "failures.h"
#include "platform.h"
#include "threads.h"

namespace qlx::platform {
namespace {

// The leased input until it is closed, the same while the lease is held, and whether a writer
// has asked for it: shared with the thread that answers the lease's signal, or its handler.
std::atomic<int> watched_file{-1};
std::atomic<int> leased_file{-1};
std::atomic<bool> lease_broken{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// A process that opens the leased file for writing waits until the lease is given up: at
// once, so that it is not held up for the system's lease-break time (45 s by default). Safe in
// a signal handler.
void AnswerLeaseSignal() noexcept {
  const int file = leased_file.load();
  if (file < 0) return;
  // A signal that some process sent while the lease holds asks for nothing.
  if (fcntl(file, F_GETLEASE) == F_RDLCK) return;
  lease_broken.store(true);  // before the writer goes on
  if (leased_file.exchange(-1) == file) fcntl(file, F_SETLEASE, F_UNLCK);
}

void OnLeaseSignal(int) noexcept {
  const int saved = errno;
  AnswerLeaseSignal();
  errno = saved;
}

// The set of the lease's signal alone.
sigset_t LeaseSignalSet() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGIO);
  return signals;
}

// The lease's signal, blocked and waited for on a thread that does nothing else: it is
// answered whatever signal mask and disposition the program was started with, and while the
// run's own threads wait in a call that the break holds up (the CSV's open through a FUSE
// mirror of the input, say) or in a write to a pipe.
class LeaseKeeper {
 public:
  LeaseKeeper() = default;
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;
  ~LeaseKeeper() { Stop(); }

  // The thread's id, or 0 when no thread is to be had.
  pid_t Start() {
    thread_ = ThreadOrNone([this] { Keep(); });
    if (!thread_.joinable()) return 0;
    thread_id_.wait(0);
    return thread_id_.load();
  }

  void Stop() noexcept {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGIO);
    thread_.join();
  }

 private:
  void Keep() noexcept {
    const sigset_t signals = LeaseSignalSet();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    thread_id_.store(gettid());
    thread_id_.notify_one();
    while (!stopping_.load()) {
      if (sigwaitinfo(&signals, nullptr) == SIGIO && !stopping_.load()) AnswerLeaseSignal();
    }
  }

  std::thread thread_;
  std::atomic<pid_t> thread_id_{0};
  std::atomic<bool> stopping_{false};
};

// What a write to a file changes, where no lease tells of it: its size and its modification
// time. The change time is not one: a change of mode, of extended attributes or of names moves
// it, and none of those changes a word.
struct FileVersion {
  off_t size;
  timespec modified;
  bool operator==(const FileVersion& other) const noexcept {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

FileVersion VersionOf(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) RaiseSystemError(Operation::kRead);
  return {status.st_size, status.st_mtim};
}

class LeasedInput final : public WatchedInput {
 public:
  explicit LeasedInput(int fd) noexcept : fd_(fd) {}
  LeasedInput(const LeasedInput&) = delete;
  LeasedInput& operator=(const LeasedInput&) = delete;
  ~LeasedInput() override {
    // On a failure's way out: the end of the process would close the file.
    if (fd_ >= 0) {
      Stop();
      close(fd_);
    }
  }

  // Takes the lease, or the size and time where none is to be had.
  void Watch(std::uint64_t size) {
    struct stat status;
    if (fstat(fd_, &status) != 0) RaiseSystemError(Operation::kRead);
    // No lease guards a device, whose writes move no time either.
    if (!S_ISREG(status.st_mode)) RaiseInOutError(kNotAFile);
    struct sigaction action {};
    action.sa_handler = OnLeaseSignal;
    // Restarted: the run's own calls go on once the lease is given up.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGIO, &action, nullptr) != 0) RaiseSystemError(Operation::kOpen);
    lease_broken.store(false);
    leased_file.store(fd_);
    if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      leased_ = true;
      watched_file.store(fd_);
      // The break's signal goes to the keeper's thread rather than to any thread of the
      // process. Without one, it goes to this thread, the writer's, which makes system calls
      // all along: one asleep in a futex wait that does not return to the program would keep
      // it from a thread sanitizer's deferred delivery. Taking the lease made the whole
      // process its owner; where a thread cannot be owner, the process stays it.
      pid_t owner_thread = keeper_.Start();
      if (owner_thread == 0) {
        const sigset_t signals = LeaseSignalSet();
        if (pthread_sigmask(SIG_UNBLOCK, &signals, nullptr) != 0) {
          RaiseSystemError(Operation::kOpen);
        }
        owner_thread = gettid();
      }
      f_owner_ex owner{F_OWNER_TID, owner_thread};
      if (fcntl(fd_, F_SETOWN_EX, &owner) != 0 && errno != EINVAL) {
        RaiseSystemError(Operation::kOpen);
      }
    } else {
      leased_file.store(-1);
      // EAGAIN: some process has it open for writing. Else no lease to be had: EACCES for a
      // file of another user's without the right to lease it, EINVAL on a file system without
      // leases (network, FUSE); the size and time are watched instead.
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
    Stop();
    const int fd = fd_;
    fd_ = -1;
    CloseInput(fd);
  }

 private:
  // Stops watching: a writer that asks for the file from now on waits until it is closed.
  void Stop() noexcept {
    leased_file.store(-1);
    watched_file.store(-1);
    keeper_.Stop();
  }

  int fd_;
  bool leased_ = false;
  FileVersion version_{};
  LeaseKeeper keeper_;
};

}  // namespace

bool LeaseBroken(Handle file) noexcept {
  return file != kNoHandle && Descriptor(file) == watched_file.load() && lease_broken.load();
}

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
