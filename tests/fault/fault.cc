// A preloaded library that makes chosen system calls of the program fail, be interrupted or
// come back short, so that the tests can reach every failure stage of a run:
//   QLX2CSV_FAULT=CALL:TARGET:N:ACTION[,...]
// CALL is open, fstat, read (read or pread), write (write or writev), close or mmap; TARGET is
// input (a name ending .qlx), csv (a name ending .csv) or stdout; N counts the calls on that target
// from 1, or is * for every one. ACTION is an errno value, eintr (every other call for *), partial
// (half the bytes), short (a read that stops half-way, then end of file), zero (a write that
// takes no byte), limit=BYTES (writes stop at BYTES in all, then fail with ENOSPC) or
// wait=FILE (a write that waits until FILE exists, then is made as asked).
// CALL thread (pthread_create) takes the TARGET any and fails every call after the first N with
// the errno value ACTION: thread:any:2:11 lets two threads start and no more.
// The program's threads call the library at once: its counts are atomic.
// A program built with _FORTIFY_SOURCE may call the C library's checked entry points
// (__read_chk, __open_2, ...) instead: they are interposed too, with the checks they make. The
// library itself defines the plain names, which fortified headers declare inline.
// A program built with 64-bit file offsets where off_t is 32 bits (i386) calls the large-file
// entry points (open64, pread64, mmap64, ...): the library defines both kinds under their own
// names, which the headers' redirection of the plain names would merge.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Target { kInput, kCsv, kStdout, kAny, kOther };

struct Rule {
  std::string call;
  Target target = Target::kOther;
  long nth = 0;  // 0 for every call
  std::string action;
  std::atomic<long> calls = 0;
};

struct State {
  static constexpr int kMaxRules = 32;
  Rule rules[kMaxRules];
  int rule_count = 0;
  std::atomic<int> input = -1;
  std::atomic<int> csv = -1;
  std::atomic<long> written = 0;    // to the CSV, for limit=
  std::atomic<bool> ended = false;  // a short read has happened: the file now ends
};

// The rules, read from the environment by whichever call comes first, at the latest when the
// library is loaded, before the program starts any thread. A sanitizer's runtime makes calls
// before the C library has set up the environment: none of them is the program's, and no rule
// applies to them.
State* ReadRules() {
  auto* made = new State;
  const char* spec = std::getenv("QLX2CSV_FAULT");
  std::string text = spec != nullptr ? spec : "";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t colon = item.find(':', from);
      parts.push_back(item.substr(from, colon - from));
      from = colon + 1;
    }
    parts.push_back(item.substr(from));
    if (made->rule_count == State::kMaxRules) break;
    Rule& rule = made->rules[made->rule_count++];
    rule.call = parts[0];
    rule.target = parts[1] == "input" ? Target::kInput
                  : parts[1] == "csv" ? Target::kCsv
                  : parts[1] == "any" ? Target::kAny
                                      : Target::kStdout;
    rule.nth = parts[2] == "*" ? 0 : std::atol(parts[2].c_str());
    rule.action = parts[3];
  }
  return made;
}

State& state() {
  static std::atomic<State*> rules = nullptr;
  if (State* made = rules.load(std::memory_order_acquire)) return *made;
  if (environ == nullptr) {
    static State none;
    return none;
  }
  State* made = ReadRules();
  State* first = nullptr;
  if (rules.compare_exchange_strong(first, made, std::memory_order_acq_rel)) return *made;
  delete made;  // another thread's came first
  return *first;
}
[[gnu::constructor]] void MakeState() { state(); }

Target TargetOf(int fd) {
  if (fd == 1) return Target::kStdout;
  if (fd >= 0 && fd == state().input) return Target::kInput;
  if (fd >= 0 && fd == state().csv) return Target::kCsv;
  return Target::kOther;
}

bool EndsWith(const char* path, const char* suffix) {
  const std::size_t n = std::strlen(path), m = std::strlen(suffix);
  return n >= m && strcasecmp(path + n - m, suffix) == 0;
}

// The action of the first rule this call matches, or nullptr.
const Rule* Match(const char* call, Target target) {
  State& s = state();
  for (int i = 0; i < s.rule_count; ++i) {
    Rule& rule = s.rules[i];
    if (rule.call != call || rule.target != target) continue;
    const long calls = ++rule.calls;
    if (rule.call == "thread") {
      if (calls > rule.nth) return &rule;
      continue;
    }
    if (rule.nth == 0) {
      if (rule.action == "eintr" && calls % 2 == 0) return nullptr;
      return &rule;
    }
    if (calls == rule.nth) return &rule;
  }
  return nullptr;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int ErrnoOf(const Rule& rule) {
  return rule.action == "eintr" ? EINTR : std::atoi(rule.action.c_str());
}

int OpenFile(const char* path, int fd_or_failure) {
  if (fd_or_failure < 0) return fd_or_failure;
  if (EndsWith(path, ".qlx")) state().input = fd_or_failure;
  if (EndsWith(path, ".csv")) state().csv = fd_or_failure;
  return fd_or_failure;
}

int Opened(const char* path, int dirfd, int flags, mode_t mode, bool at) {
  const Target target = EndsWith(path, ".qlx")   ? Target::kInput
                        : EndsWith(path, ".csv") ? Target::kCsv
                                                 : Target::kOther;
  if (const Rule* rule = Match("open", target)) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  using OpenAt = int (*)(int, const char*, int, ...);
  static const auto real_openat = Next<OpenAt>("openat");
  return OpenFile(path, real_openat(at ? dirfd : AT_FDCWD, path, flags, mode));
}

// A read at the file's position or, for offset >= 0, at that offset.
ssize_t Read(int fd, void* buffer, size_t count, off64_t offset) {
  static const auto real_read = Next<ssize_t (*)(int, void*, size_t)>("read");
  static const auto real_pread = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  const auto real = [&](size_t bytes) {
    return offset < 0 ? real_read(fd, buffer, bytes) : real_pread(fd, buffer, bytes, offset);
  };
  const Target target = TargetOf(fd);
  if (target == Target::kInput && state().ended) return 0;
  if (const Rule* rule = Match("read", target)) {
    if (rule->action == "partial" || rule->action == "short") {
      const ssize_t got = real(count > 1 ? count / 2 : count);
      if (rule->action == "short") state().ended = true;
      return got;
    }
    errno = ErrnoOf(*rule);
    return -1;
  }
  return real(count);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Opened(path, AT_FDCWD, flags, mode, false);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Opened(path, AT_FDCWD, flags, mode, false);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Opened(path, dirfd, flags, mode, true);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
  va_end(args);
  return Opened(path, dirfd, flags, mode, true);
}

int fstat(int fd, struct stat* status) {
  if (const Rule* rule = Match("fstat", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  static const auto real = Next<int (*)(int, struct stat*)>("fstat");
  return real(fd, status);
}

int fstat64(int fd, struct stat64* status) {
  if (const Rule* rule = Match("fstat", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  static const auto real = Next<int (*)(int, struct stat64*)>("fstat64");
  return real(fd, status);
}

// ThreadSanitizer's fstat calls the C library's older entry points.
int __fxstat(int version, int fd, struct stat* status) {
  if (const Rule* rule = Match("fstat", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  static const auto real = Next<int (*)(int, int, struct stat*)>("__fxstat");
  return real(version, fd, status);
}

int __fxstat64(int version, int fd, struct stat64* status) {
  if (const Rule* rule = Match("fstat", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  static const auto real = Next<int (*)(int, int, struct stat64*)>("__fxstat64");
  return real(version, fd, status);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  if (const Rule* rule = Match("mmap", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return MAP_FAILED;
  }
  static const auto real = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return real(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  if (const Rule* rule = Match("mmap", TargetOf(fd))) {
    errno = ErrnoOf(*rule);
    return MAP_FAILED;
  }
  static const auto real = Next<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
  return real(address, length, protection, flags, fd, offset);
}

ssize_t read(int fd, void* buffer, size_t count) { return Read(fd, buffer, count, -1); }
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return Read(fd, buffer, count, offset);
}
ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return Read(fd, buffer, count, offset);
}

// The checked entry points of a fortified program: each fails as the C library's does when
// its check fails, and is otherwise its plain call.
[[noreturn]] void __chk_fail();

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t buffer_size) {
  if (count > buffer_size) __chk_fail();
  return Read(fd, buffer, count, -1);
}
ssize_t __pread_chk(int fd, void* buffer, size_t count, off_t offset, size_t buffer_size) {
  if (count > buffer_size) __chk_fail();
  return Read(fd, buffer, count, offset);
}
ssize_t __pread64_chk(int fd, void* buffer, size_t count, off64_t offset, size_t buffer_size) {
  if (count > buffer_size) __chk_fail();
  return Read(fd, buffer, count, offset);
}

// The two-argument opens, called where the flags are not known at compile time: a file made
// without a mode is refused.
static int OpenedChecked(const char* path, int dirfd, int flags, bool at) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) __chk_fail();
  return Opened(path, dirfd, flags, 0, at);
}
int __open_2(const char* path, int flags) { return OpenedChecked(path, AT_FDCWD, flags, false); }
int __open64_2(const char* path, int flags) { return OpenedChecked(path, AT_FDCWD, flags, false); }
int __openat_2(int dirfd, const char* path, int flags) {
  return OpenedChecked(path, dirfd, flags, true);
}
int __openat64_2(int dirfd, const char* path, int flags) {
  return OpenedChecked(path, dirfd, flags, true);
}

}  // extern "C"

namespace {

// A write, or a gathered write of the pieces, cut to at most `allowed` bytes.
ssize_t RealWrite(int fd, const iovec* pieces, int count, size_t allowed) {
  static const auto real = Next<ssize_t (*)(int, const iovec*, int)>("writev");
  iovec cut[64];  // the program writes fewer pieces at a time
  int kept = 0;
  for (int i = 0; i < count && kept < 64 && allowed > 0; ++i) {
    const size_t size = pieces[i].iov_len < allowed ? pieces[i].iov_len : allowed;
    cut[kept++] = {pieces[i].iov_base, size};
    allowed -= size;
  }
  return real(fd, cut, kept);
}

ssize_t Write(int fd, const iovec* pieces, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  const Target target = TargetOf(fd);
  if (const Rule* rule = Match("write", target)) {
    if (rule->action.rfind("wait=", 0) == 0) {
      while (access(rule->action.c_str() + 5, F_OK) != 0) usleep(10000);
      return RealWrite(fd, pieces, count, total);
    }
    if (rule->action == "partial")
      return RealWrite(fd, pieces, count, total > 1 ? total / 2 : total);
    if (rule->action == "zero") return 0;
    if (rule->action.rfind("limit=", 0) == 0) {
      const long limit = std::atol(rule->action.c_str() + 6);
      const long room = limit - state().written.load();
      if (room <= 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t put = RealWrite(fd, pieces, count, static_cast<size_t>(room));
      if (put > 0) state().written += put;
      return put;
    }
    errno = ErrnoOf(*rule);
    return -1;
  }
  return RealWrite(fd, pieces, count, total);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
  const iovec piece = {const_cast<void*>(data), count};
  return Write(fd, &piece, 1);
}

ssize_t writev(int fd, const iovec* pieces, int count) { return Write(fd, pieces, count); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  if (const Rule* rule = Match("thread", Target::kAny)) return ErrnoOf(*rule);
  static const auto real =
      Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return real(thread, attributes, start, argument);
}

int close(int fd) {
  static const auto real = Next<int (*)(int)>("close");
  const Target target = TargetOf(fd);
  const Rule* rule = Match("close", target);
  if (target == Target::kInput) state().input = -1;
  if (target == Target::kCsv) state().csv = -1;
  const int result = real(fd);
  if (rule != nullptr) {
    errno = ErrnoOf(*rule);
    return -1;
  }
  return result;
}

}  // extern "C"
