// The processor calls of the Linux build on a machine with more processors than a cpu_set_t
// holds: this file answers the affinity system calls itself, as a kernel of kProcessors
// processors does, for the code of src/processors-linux.cc linked beside it.
#include <gtest/gtest.h>
#include <sched.h>

#include <bitset>
#include <cerrno>
#include <cstddef>

#include "platform.h"

namespace {

constexpr std::size_t kProcessors = 4096;
std::bitset<kProcessors> allowed;

}  // namespace

// The kernel refuses a set with fewer bits than it has processors, and copies its mask into
// a larger one (the C library clears the rest).
extern "C" int sched_getaffinity(pid_t, std::size_t bytes, cpu_set_t* set) noexcept {
  if (8 * bytes < kProcessors) {
    errno = EINVAL;
    return -1;
  }
  CPU_ZERO_S(bytes, set);
  for (std::size_t processor = 0; processor < kProcessors; ++processor) {
    if (allowed[processor]) CPU_SET_S(processor, bytes, set);
  }
  return 0;
}

// The kernel takes the processors of the set that it has, and refuses a set of none.
extern "C" int sched_setaffinity(pid_t, std::size_t bytes, const cpu_set_t* set) noexcept {
  std::bitset<kProcessors> taken;
  for (std::size_t processor = 0; processor < kProcessors; ++processor) {
    taken[processor] = CPU_ISSET_S(processor, bytes, set);
  }
  if (taken.none()) {
    errno = EINVAL;
    return -1;
  }
  allowed = taken;
  return 0;
}

namespace qlx {
namespace {

TEST(ProcessorsOfALargeMachine, CountedAndAvoidedBeyondTheFirst1024) {
  allowed.reset();
  for (std::size_t processor = 0; processor < kProcessors; processor += 3) allowed.set(processor);
  EXPECT_EQ(platform::ProcessorCount(), allowed.count());

  EXPECT_TRUE(platform::AvoidProcessor(3000));
  EXPECT_FALSE(allowed[3000]);
  EXPECT_EQ(platform::ProcessorCount(), kProcessors / 3);
  EXPECT_FALSE(platform::AvoidProcessor(3001)) << "a processor the thread may not run on";
  EXPECT_FALSE(platform::AvoidProcessor(static_cast<int>(kProcessors)));

  allowed.reset();
  allowed.set(2049);
  EXPECT_EQ(platform::ProcessorCount(), 1u);
  EXPECT_FALSE(platform::AvoidProcessor(2049)) << "the only processor left";
  EXPECT_TRUE(allowed[2049]);
}

}  // namespace
}  // namespace qlx
