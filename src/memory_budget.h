// What the run's memory budget decides: whether the input is read whole or in parts, within how
// much, on how many readers; what a run takes beside its bands; and the claim of that memory,
// which waits for room where other runs hold it.
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform.h"
#include "threads.h"

namespace qlx {

// Inputs up to this size are read whole without asking for the budget: with what a run takes
// beside them (its tiles and output buffer, a few MiB: such inputs are written without
// workers) they fit a quarter of the smallest memory group the program is made for, 32 MiB,
// and reading the group's files would cost every small run more than its conversion.
inline constexpr std::uint64_t kInputReadWholeUnasked = std::uint64_t{4} << 20;
// The smallest memory group the program is made for: the budget of a run that cannot see its
// limits.
inline constexpr std::uint64_t kSmallestGroup = std::uint64_t{32} << 20;
// What a run read whole takes beside its input, at the most: the workers' slots, the readers'
// buffers, the threads of the readers and the workers, the alignment of the band's and the
// slots' blocks.
inline constexpr std::uint64_t kWholeReadExtra = std::uint64_t{16} << 20;
// The most and the least that reading in parts takes (bands, slots, the readers' buffers, the
// threads' stacks, the blocks' rounding: all of BesideBands): the most keeps the run within
// 128 MiB of memory with the program itself (the threads' stacks take their address space, of
// which a thread touches a few KiB); the least, the floor, is what a run needs to convert at all.
inline constexpr std::uint64_t kMostInParts = std::uint64_t{116} << 20;
inline constexpr std::uint64_t kLeastInParts = std::uint64_t{12} << 20;
// What the process itself holds beside what it allocates (its stack, heap, page tables): a
// group whose limit leaves less than the floor beside it can never convert such an input.
inline constexpr std::uint64_t kProgramItself = std::uint64_t{1} << 20;

// What reading in parts takes beside the bands' words, in named parts. Each reader's buffer
// (and the formatters' one more); every block of a huge page or more is rounded up to whole huge
// pages, and is made with one huge page to spare for its alignment, given back at once; a
// thread takes its stack and its guard page; the run's small allocations (its plans, vectors, a
// failure's exception).
inline constexpr std::uint64_t kReaderBytes = 256 * 1024;
inline constexpr std::uint64_t kHugePageBytes = std::uint64_t{2} << 20;
inline constexpr std::uint64_t kThreadBytes = kThreadStackBytes + 16 * 1024;
inline constexpr std::uint64_t kSmallAllocations = 512 * 1024;
// Bands of at least this size: fewer would be a read for every few values.
inline constexpr std::uint64_t kLeastBandBytes = 256 * 1024;
// Readers of an input read in parts take at most an eighth of what reading in parts may take
// (their buffers and stacks), and at least this many start.
inline constexpr unsigned kLeastReaders = 2;

// What a run reading in parts takes beside its bands: `slot_memory` of slots, the buffers and
// threads of `readers` readers and `workers` workers and the input's watch, and the alignment
// of `buffers` band buffers and the slots.
std::uint64_t BesideBands(std::uint64_t slot_memory, unsigned readers, unsigned workers,
                          unsigned buffers) noexcept;

// The budget within what a process of POINTER_BITS-bit pointers can hold: with 32-bit pointers,
// half of the 4 GiB they address, whatever memory the machine has. The program, its libraries,
// its stack and, on a 32-bit system, the kernel take the rest and cut it up; a block of a
// quarter of it is still to be had. An input larger than that is read in parts.
std::uint64_t WithinAddressSpace(std::uint64_t budget,
                                 unsigned pointer_bits = sizeof(void*) * CHAR_BIT) noexcept;

struct MemoryPlan {
  bool read_whole;
  // Reading in parts: the memory it may take, between kLeastInParts and kMostInParts.
  std::uint64_t in_parts_bytes;
  // Reading in parts: the readers that fit it, at most those asked for.
  unsigned readers;

  bool operator==(const MemoryPlan&) const = default;
};

// The shares of a memory group's limit: a run reading in parts takes at most one of them (and
// at most half of the room left), so that a few runs go side by side and none takes the room
// of the rest.
inline constexpr std::uint64_t kFairShares = 4;
// From this much on, reading in parts is about as fast as with the most (300 MiB of random
// words at 8 columns: 53 ms against 50 ms with kMostInParts; at 16 MiB, 315 ms: every band
// read costs the readers' and formatters' hand-over). A run that would get less waits for the
// runs before it, where its group alone would give it that much.
inline constexpr std::uint64_t kFastInParts = std::uint64_t{32} << 20;
// The part of a memory group's limit that no run claims: the file cache of the runs' text and
// inputs, which the system must have room to write out and reclaim as the runs go on.
inline constexpr std::uint64_t kCacheShare = 8;

// The plan within the room the system shows now, less the cache's share of the group, for up
// to `readers` readers: read whole when the input and kWholeReadExtra take at most half that
// room; else in parts, within a fair share. None where that room is below the floor, or (unless
// the run settles for what is left) below kFastInParts where the group alone would give it.
std::optional<MemoryPlan> PlanMemory(std::uint64_t input_size, const platform::MemoryRoom& room,
                                     unsigned readers, bool settle = false);

// The longest a run waits for the hold of its group, which an honest holder keeps only while it
// claims: past it the holder is taken for a foreign one, and the run claims the floor without
// the hold where the room shows it.
inline constexpr std::chrono::milliseconds kMostHoldWait{3000};
// A run that waits for room looks again this often, and reports Out of memory once it has waited
// this long with the groups' usage never falling and their processes the same.
inline constexpr std::chrono::milliseconds kRoomLookInterval{20};
inline constexpr std::chrono::milliseconds kMostWaitUnchanged{10000};

// Told true when a run starts to wait for room, false when it stops waiting.
using MemoryWaitObserver = std::function<void(bool waiting)>;

struct MemoryClaim {
  MemoryPlan plan;
  platform::Handle hold;
};

// Claims the run's memory: takes the hold (kMostHoldWait at most), reads the room, plans within
// it and returns with the hold held, for the run to allocate and touch its memory before it
// lets go. A run that finds too little room lets go and waits, unheld, looking again as other
// runs end; after kMostWaitUnchanged without a change in the group, it settles for what is left
// down to the floor. Raises EOutOfMemory where a group's limit (less the cache's share and
// kProgramItself) or the room within the process's own limits is below the floor, or where not
// even the floor is left after kMostWaitUnchanged without a change in the group.
MemoryClaim ClaimMemory(std::uint64_t input_size, unsigned readers, platform::MemoryLimits& limits,
                        const MemoryWaitObserver& observer = {});

// A budget given instead of the system's (the tests' program takes one): room within it as a
// limit of the process's own gives it, nothing to hold and nothing to watch.
class GivenBudget final : public platform::MemoryLimits {
 public:
  explicit GivenBudget(std::uint64_t bytes) noexcept : bytes_(bytes) {}
  platform::MemoryRoom Room() override { return {.process_room = bytes_}; }
  platform::MemoryActivity Activity() override { return {.watchable = false}; }
  platform::Handle TakeHold(std::chrono::milliseconds, bool& had_in_time) override {
    had_in_time = true;
    return platform::kNoHandle;
  }
  void Pause(std::chrono::milliseconds) override {}
  std::chrono::steady_clock::time_point Now() override { return {}; }

 private:
  std::uint64_t bytes_;
};

// The run's hold on its memory group's budget, given up once the run's large allocations are
// made and touched, from whichever thread touches them last; at the latest when the run ends.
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
