// What the run's memory budget decides: whether the input is read whole or in parts, and how
// much memory reading it in parts takes.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "platform.h"

namespace qlx {

// Inputs up to this size are read whole without asking for the budget: with what a run takes
// beside them (its tiles and output buffer, a few MiB: such inputs are written without
// workers) they fit a quarter of the smallest memory group the program is made for, 32 MiB,
// and reading the group's files would cost every small run more than its conversion.
inline constexpr std::uint64_t kInputReadWholeUnasked = std::uint64_t{4} << 20;
// What a run read whole takes beside its input, at the most: the workers' slots and tiles.
inline constexpr std::uint64_t kWholeReadExtra = std::uint64_t{16} << 20;
// The most and the least that reading in parts takes (bands, slots, the readers' buffers):
// the most keeps the run within 128 MiB with the program itself; below the least there is
// no converting at all.
inline constexpr std::uint64_t kMostInParts = std::uint64_t{108} << 20;
inline constexpr std::uint64_t kLeastInParts = std::uint64_t{8} << 20;

struct MemoryPlan {
  bool read_whole;
  // Reading in parts: the memory it may take, between kLeastInParts and kMostInParts.
  std::uint64_t in_parts_bytes;
};

// The budget within what a process of POINTER_BITS-bit pointers can hold: with 32-bit pointers,
// half of the 4 GiB they address, whatever memory the machine has. The program, its libraries,
// its stack and, on a 32-bit system, the kernel take the rest and cut it up; a block of a
// quarter of it is still to be had. An input larger than that is read in parts.
std::uint64_t WithinAddressSpace(std::uint64_t budget,
                                 unsigned pointer_bits = sizeof(void*) * CHAR_BIT) noexcept;

// An input is read whole when it takes at most half the budget with what goes with it, so
// that the file cache of the CSV's text has room beside it; else in parts, within half the
// budget and at most kMostInParts. Raises EOutOfMemory when not even kLeastInParts is left.
MemoryPlan PlanMemory(std::uint64_t input_size, std::uint64_t budget);

// The run's hold on its memory group's budget (platform::TakeMemoryBudget), given up once the
// run's large allocations are made and touched, from whichever thread touches them last; at
// the latest when the run ends.
class MemoryHold {
 public:
  explicit MemoryHold(platform::Handle hold = platform::kNoHandle) noexcept : hold_(hold) {}
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;
  ~MemoryHold() { Release(); }
  void Release() noexcept { platform::ReleaseMemoryBudget(hold_.exchange(platform::kNoHandle)); }

 private:
  std::atomic<platform::Handle> hold_;
};

}  // namespace qlx
