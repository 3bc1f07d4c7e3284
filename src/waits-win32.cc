// Threads waiting for a word to change on Windows: WaitOnAddress.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform.h"

namespace qlx::platform {

void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  // Returns early on a spurious wake, as the caller allows.
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &seen, sizeof seen, INFINITE);
}

void WakeOne(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressSingle(&word); }

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(&word); }

bool BriefWaitsEnd() noexcept { return false; }

void WaitBrieflyWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  WaitWhile(word, seen);
}

}  // namespace qlx::platform
