// Threads waiting for a word to change on Linux: futexes.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include "platform.h"

namespace qlx::platform {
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

}  // namespace qlx::platform
