// What the run's memory budget decides, and the claim of the run's memory.
#include "memory_budget.h"

#include <algorithm>

#include "failures.h"

namespace qlx {
namespace {

std::uint64_t Smallest(std::initializer_list<std::uint64_t> sizes) noexcept {
  return std::min(sizes);
}

// The readers that take at most an eighth of in_parts_bytes, at least kLeastReaders.
unsigned ReadersWithin(std::uint64_t in_parts_bytes, unsigned readers) noexcept {
  const std::uint64_t fit = in_parts_bytes / 8 / (kReaderBytes + kThreadBytes);
  return static_cast<unsigned>(
      std::max<std::uint64_t>(std::min<std::uint64_t>(readers, fit), kLeastReaders));
}

}  // namespace

std::uint64_t WithinAddressSpace(std::uint64_t budget, unsigned pointer_bits) noexcept {
  if (pointer_bits >= 64) return budget;
  return std::min(budget, (std::uint64_t{1} << pointer_bits) / 2);
}

std::uint64_t BesideBands(std::uint64_t slot_memory, unsigned readers, unsigned workers,
                          unsigned buffers) noexcept {
  // The threads: the readers, the workers and the thread that keeps the input's lease.
  const std::uint64_t threads = std::uint64_t{readers} + workers + 1;
  // Each block's rounding (the band buffers' and the slots'), and the spare huge page of the one
  // being made.
  const std::uint64_t blocks = std::uint64_t{buffers} + 1;
  return slot_memory + std::max(readers, 1u) * kReaderBytes + threads * kThreadBytes +
         (blocks + 1) * kHugePageBytes + kSmallAllocations;
}

std::optional<MemoryPlan> PlanMemory(std::uint64_t input_size, const platform::MemoryRoom& room,
                                     unsigned readers, bool settle) {
  const auto less = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  // The file cache of the runs' text (pages written, and waiting to be written out) and of
  // their inputs takes a part of the group that no run claims.
  const std::uint64_t reserve = room.group_limit / kCacheShare;
  const std::uint64_t group_room = less(room.group_room, reserve);
  const std::uint64_t budget = Smallest({room.physical, group_room, room.process_room});
  const std::uint64_t half = budget / 2;
  if (input_size <= half && half - input_size >= kWholeReadExtra) return MemoryPlan{true, 0, 0};
  if (std::min(group_room, room.process_room) < kLeastInParts) return std::nullopt;
  // The run's share: a quarter of the group's limit, though no less than reading in parts takes
  // to be fast and no more than the most, and within half of what is left (never below the
  // floor while it fits).
  const std::uint64_t fair =
      std::min(std::clamp(room.group_limit / kFairShares, kFastInParts, kMostInParts),
               std::max(room.physical / kFairShares, kLeastInParts));
  const std::uint64_t bytes = Smallest(
      {std::max(Smallest({fair, group_room / 2}), kLeastInParts), group_room, room.process_room});
  // Less than reading in parts takes to be fast, in a group that alone would give that: the run
  // waits for the runs before it instead, unless it settles for what is left. In a smaller
  // group, runs take what is left side by side.
  const std::uint64_t alone = less(less(room.group_limit, reserve), kProgramItself) / 2;
  const bool wait_for_fast = !settle && alone >= kFastInParts && room.process_room >= kFastInParts;
  const std::uint64_t need = wait_for_fast ? kFastInParts : kLeastInParts;
  if (bytes < need) return std::nullopt;
  return MemoryPlan{false, bytes, ReadersWithin(bytes, readers)};
}

MemoryClaim ClaimMemory(std::uint64_t input_size, unsigned readers, platform::MemoryLimits& limits,
                        const MemoryWaitObserver& observer) {
  bool waiting = false;
  const auto wait_ends = [&] {
    if (waiting && observer) observer(false);
    waiting = false;
  };
  // Whether the run settles for what is left down to the floor: once nothing changes in the
  // group while it waits, and where the hold was not had in time.
  bool settle = false;
  for (;;) {
    bool had_in_time = true;
    const platform::Handle hold = limits.TakeHold(kMostHoldWait, had_in_time);
    platform::MemoryRoom room = limits.Room();
    room.process_room = WithinAddressSpace(room.process_room);
    // No waiting makes a limit larger, nor the room within the process's own: a group whose
    // limit, less the cache's share, leaves less than the floor beside the program itself will
    // never have room.
    const std::uint64_t never_less = room.group_limit - room.group_limit / kCacheShare;
    if (never_less < kLeastInParts + kProgramItself || room.process_room < kLeastInParts) {
      platform::ReleaseMemoryBudget(hold);
      wait_ends();
      RaiseOutOfMemory();
    }
    std::optional<MemoryPlan> plan = PlanMemory(input_size, room, readers, settle || !had_in_time);
    // Without the hold, which another keeps, the runs that claim meanwhile are not seen: the
    // floor alone, as it fits.
    if (plan && !had_in_time) plan = MemoryPlan{false, kLeastInParts, kLeastReaders};
    if (plan) {
      wait_ends();
      return {*plan, hold};
    }
    platform::ReleaseMemoryBudget(hold);
    if (settle) {
      wait_ends();
      RaiseOutOfMemory();
    }
    if (!waiting && observer) observer(true);
    waiting = true;
    // Unheld, until the groups' usage falls or their processes change: then the room is read
    // again. Nothing of either for kMostWaitUnchanged: nothing will come, and the run settles
    // for what is left, or there is not even the floor.
    platform::MemoryActivity seen = limits.Activity();
    if (!seen.watchable) {
      settle = true;
      continue;
    }
    const auto since = limits.Now();
    for (;;) {
      limits.Pause(kRoomLookInterval);
      const platform::MemoryActivity now = limits.Activity();
      if (now.usage < seen.usage || now.processes != seen.processes) break;
      seen = now;
      if (limits.Now() - since >= kMostWaitUnchanged) {
        settle = true;
        break;
      }
    }
  }
}

}  // namespace qlx
