#include "memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "failures.h"

namespace qlx {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

platform::MemoryRoom GroupOf(std::uint64_t limit_mib, std::uint64_t room_mib) {
  return {.group_room = room_mib * kMiB,
          .group_limit = limit_mib * kMiB,
          .process_room = UINT64_MAX,
          .physical = std::uint64_t{24} << 30};
}

struct PlanCase {
  const char* name;
  std::uint64_t input_size;
  platform::MemoryRoom room;
  std::optional<MemoryPlan> plan;
};

TEST(MemoryBudget, PlansAFairShareDownToTheFloor) {
  const PlanCase cases[] = {
      {"alone in 1 GiB: read whole while it and its extra fit half the room less the cache's",
       400 * kMiB, GroupOf(1024, 1024), MemoryPlan{true, 0, 0}},
      {"alone in 1 GiB, too large to read whole: the most", 600 * kMiB, GroupOf(1024, 1024),
       MemoryPlan{false, kMostInParts, 15}},
      {"alone in 128 MiB: a quarter of the limit", 100 * kMiB, GroupOf(128, 127),
       MemoryPlan{false, 32 * kMiB, 7}},
      {"alone in 64 MiB: half of the room beside the cache's share", 100 * kMiB, GroupOf(64, 64),
       MemoryPlan{false, 28 * kMiB, 6}},
      {"alone in the smallest group: half of the room", 100 * kMiB, GroupOf(32, 30),
       MemoryPlan{false, 13 * kMiB, 3}},
      {"128 MiB, others hold most of it: less than is fast, so wait", 100 * kMiB, GroupOf(128, 60),
       std::nullopt},
      {"a quarter of 256 MiB, half of what is left", 100 * kMiB, GroupOf(256, 128),
       MemoryPlan{false, 48 * kMiB, 11}},
      {"an address space limit: within what is left of it, exactly",
       300 * kMiB,
       {.process_room = 20 * kMiB, .physical = std::uint64_t{24} << 30},
       MemoryPlan{false, 20 * kMiB, 4}},
      {"an address space limit below the floor",
       300 * kMiB,
       {.process_room = 11 * kMiB, .physical = std::uint64_t{24} << 30},
       std::nullopt},
  };
  for (const PlanCase& c : cases) {
    EXPECT_EQ(PlanMemory(c.input_size, c.room, 15), c.plan) << c.name;
  }
  // Settling for what is left: half of it, down to the floor while it fits.
  EXPECT_EQ(PlanMemory(100 * kMiB, GroupOf(128, 60), 15, true), (MemoryPlan{false, 22 * kMiB, 5}));
  EXPECT_EQ(PlanMemory(100 * kMiB, GroupOf(128, 29), 15, true),
            (MemoryPlan{false, kLeastInParts, 2}));
  EXPECT_EQ(PlanMemory(100 * kMiB, GroupOf(128, 27), 15, true), std::nullopt);
}

TEST(MemoryBudget, A32BitProcessTakesAtMostHalfOfWhatItsPointersAddress) {
  EXPECT_EQ(WithinAddressSpace(24 * kGiB, 32), 2 * kGiB);
  EXPECT_EQ(WithinAddressSpace(UINT64_MAX, 32), 2 * kGiB);
  EXPECT_EQ(WithinAddressSpace(2 * kGiB, 32), 2 * kGiB);
  EXPECT_EQ(WithinAddressSpace(300 * kMiB, 32), 300 * kMiB);
  EXPECT_EQ(WithinAddressSpace(24 * kGiB, 64), 24 * kGiB);
  EXPECT_EQ(WithinAddressSpace(UINT64_MAX, 64), UINT64_MAX);
  EXPECT_EQ(WithinAddressSpace(UINT64_MAX), sizeof(void*) >= 8 ? UINT64_MAX : 2 * kGiB);
}

// What a 32-bit process on a machine of 24 GiB reads whole, and how it reads the rest.
TEST(MemoryBudget, A32BitProcessReadsInPartsWhatItCannotHold) {
  const auto room_of = [](unsigned pointer_bits) {
    return platform::MemoryRoom{.process_room = WithinAddressSpace(UINT64_MAX, pointer_bits),
                                .physical = 24 * kGiB};
  };
  EXPECT_EQ(PlanMemory(kGiB - kWholeReadExtra, room_of(32), 15), (MemoryPlan{true, 0, 0}));
  for (const std::uint64_t input :
       {kGiB - kWholeReadExtra + 4, 3 * kGiB, 4 * kGiB + 8, std::uint64_t{1} << 40}) {
    const std::optional<MemoryPlan> plan = PlanMemory(input, room_of(32), 15);
    ASSERT_TRUE(plan) << input;
    EXPECT_FALSE(plan->read_whole) << input;
    EXPECT_EQ(plan->in_parts_bytes, kMostInParts) << input;
  }
  // A 64-bit process on the same machine reads them whole.
  EXPECT_EQ(PlanMemory(4 * kGiB + 8, room_of(64), 15), (MemoryPlan{true, 0, 0}));
}

// The floor holds a run of the fewest readers with every worker, its slots' share, one band
// buffer and a band of the least size.
TEST(MemoryBudget, TheFloorHoldsTheLeastRun) {
  const std::uint64_t slots = kLeastInParts / 4;
  EXPECT_LE(BesideBands(slots, kLeastReaders, 3, 1) + kLeastBandBytes, kLeastInParts);
}

// A scripted system: the rooms and activities it shows in turn (the last one again and again),
// its clock moved by the pauses, and whether its hold is had in time. Its holds are counted, not
// made: a hold is a handle that the platform closes.
class ScriptedLimits final : public platform::MemoryLimits {
 public:
  std::deque<platform::MemoryRoom> rooms;
  std::deque<platform::MemoryActivity> activities;
  bool hold_in_time = true;
  int holds = 0;
  std::chrono::milliseconds waited{0};

  platform::MemoryRoom Room() override { return Next(rooms); }
  platform::MemoryActivity Activity() override { return Next(activities); }
  platform::Handle TakeHold(std::chrono::milliseconds, bool& had_in_time) override {
    had_in_time = hold_in_time;
    if (hold_in_time) ++holds;
    return platform::kNoHandle;
  }
  void Pause(std::chrono::milliseconds pause) override { waited += pause; }
  std::chrono::steady_clock::time_point Now() override {
    return std::chrono::steady_clock::time_point(waited);
  }

 private:
  template <typename T>
  static T Next(std::deque<T>& items) {
    const T item = items.front();
    if (items.size() > 1) items.pop_front();
    return item;
  }
};

TEST(MemoryBudget, ClaimsWithTheHoldWhereThereIsRoom) {
  ScriptedLimits limits;
  limits.rooms = {GroupOf(128, 127)};
  limits.activities = {{}};
  const MemoryClaim claim = ClaimMemory(100 * kMiB, 15, limits);
  EXPECT_EQ(limits.holds, 1);
  EXPECT_EQ(claim.plan.in_parts_bytes, 32 * kMiB);
  EXPECT_EQ(limits.waited.count(), 0);
}

TEST(MemoryBudget, WaitsUnheldUntilOthersEndThenClaims) {
  ScriptedLimits limits;
  limits.rooms = {GroupOf(128, 8), GroupOf(128, 8), GroupOf(128, 100)};
  // Unchanged for a while, then a run ends: its processes go.
  limits.activities = {{100, 1}, {100, 1}, {100, 1}, {100, 2}, {120, 2}, {90, 2}};
  std::vector<bool> told;
  const MemoryClaim claim =
      ClaimMemory(100 * kMiB, 15, limits, [&](bool waiting) { told.push_back(waiting); });
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_EQ(limits.holds, 3);  // one for each look at the room
  EXPECT_FALSE(claim.plan.read_whole);
  EXPECT_EQ(limits.waited, 4 * kRoomLookInterval);
}

TEST(MemoryBudget, OutOfMemoryAtOnceBelowTheFloor) {
  for (const platform::MemoryRoom room :
       {GroupOf(12, 12), GroupOf(14, 14), platform::MemoryRoom{.process_room = 8 * kMiB}}) {
    ScriptedLimits limits;
    limits.rooms = {room};
    limits.activities = {{}};
    EXPECT_THROW(ClaimMemory(100 * kMiB, 15, limits), EOutOfMemory);
    EXPECT_EQ(limits.waited.count(), 0);
  }
}

TEST(MemoryBudget, OutOfMemoryOnlyAfterAWaitWithoutChange) {
  ScriptedLimits limits;
  limits.rooms = {GroupOf(64, 4)};
  // The usage rises, then stays: it never falls, and the processes stay the same.
  limits.activities = {{10, 7}, {20, 7}, {30, 7}};
  std::vector<bool> told;
  EXPECT_THROW(ClaimMemory(100 * kMiB, 15, limits, [&](bool waiting) { told.push_back(waiting); }),
               EOutOfMemory);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  EXPECT_GE(limits.waited, kMostWaitUnchanged);
  EXPECT_LT(limits.waited, kMostWaitUnchanged + 2 * kRoomLookInterval);
}

TEST(MemoryBudget, SettlesForTheFloorAfterAWaitWithoutChange) {
  ScriptedLimits limits;
  limits.rooms = {GroupOf(128, 40)};
  limits.activities = {{50, 3}};
  const MemoryClaim claim = ClaimMemory(100 * kMiB, 15, limits);
  EXPECT_EQ(claim.plan, (MemoryPlan{false, kLeastInParts, 2}));
  EXPECT_GE(limits.waited, kMostWaitUnchanged);
}

TEST(MemoryBudget, AHoldNotHadInTimeClaimsTheFloor) {
  ScriptedLimits limits;
  limits.hold_in_time = false;
  limits.rooms = {GroupOf(1024, 1000)};
  limits.activities = {{}};
  const MemoryClaim claim = ClaimMemory(600 * kMiB, 15, limits);
  EXPECT_EQ(claim.plan, (MemoryPlan{false, kLeastInParts, kLeastReaders}));
}

}  // namespace
}  // namespace qlx
