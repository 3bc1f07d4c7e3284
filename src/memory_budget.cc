// What the run's memory budget decides.
#include "memory_budget.h"

#include <algorithm>

#include "failures.h"

namespace qlx {

std::uint64_t WithinAddressSpace(std::uint64_t budget, unsigned pointer_bits) noexcept {
  if (pointer_bits >= 64) return budget;
  return std::min(budget, (std::uint64_t{1} << pointer_bits) / 2);
}

MemoryPlan PlanMemory(std::uint64_t input_size, std::uint64_t budget) {
  const std::uint64_t half = budget / 2;
  if (input_size <= half && half - input_size >= kWholeReadExtra) return {true, 0};
  if (half < kLeastInParts) RaiseOutOfMemory();
  return {false, std::min(half, kMostInParts)};
}

}  // namespace qlx
