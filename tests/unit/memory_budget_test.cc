#include "memory_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qlx {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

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
  const std::uint64_t budget = WithinAddressSpace(24 * kGiB, 32);
  const MemoryPlan largest_whole = PlanMemory(kGiB - kWholeReadExtra, budget);
  EXPECT_TRUE(largest_whole.read_whole);
  for (const std::uint64_t input :
       {kGiB - kWholeReadExtra + 4, 3 * kGiB, 4 * kGiB + 8, std::uint64_t{1} << 40}) {
    const MemoryPlan plan = PlanMemory(input, budget);
    EXPECT_FALSE(plan.read_whole) << input;
    EXPECT_EQ(plan.in_parts_bytes, kMostInParts) << input;
  }
  // A 64-bit process on the same machine reads them whole.
  EXPECT_TRUE(PlanMemory(4 * kGiB + 8, WithinAddressSpace(24 * kGiB, 64)).read_whole);
}

}  // namespace
}  // namespace qlx
