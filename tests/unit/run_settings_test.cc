#include "run_settings.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform.h"

namespace qlx {
namespace {

int limit_asked = 0;

std::uint64_t SixtyFourMiB() noexcept {
  ++limit_asked;
  return std::uint64_t{64} << 20;
}

// The memory the process may use is asked for only for inputs large enough for it to matter,
// and only ever lowers the size up to which inputs are read whole.
TEST(RunSettings, MemoryIsAskedForOnlyForLargerInputs) {
  RunSettings settings{
      .read_whole_up_to = UINT64_MAX, .readers = 1, .workers = 0, .read_whole_limit = SixtyFourMiB};
  EXPECT_EQ(ReadWholeUpTo(settings, 0), UINT64_MAX);
  EXPECT_EQ(ReadWholeUpTo(settings, kReadWholeUnasked), UINT64_MAX);
  EXPECT_EQ(limit_asked, 0);
  EXPECT_EQ(ReadWholeUpTo(settings, kReadWholeUnasked + 1), std::uint64_t{64} << 20);
  EXPECT_EQ(limit_asked, 1);
  settings.read_whole_up_to = 0;  // every input read in parts
  EXPECT_EQ(ReadWholeUpTo(settings, 1), 0u);
  EXPECT_EQ(ReadWholeUpTo(settings, kReadWholeUnasked + 1), 0u);
  settings.read_whole_limit = nullptr;
  settings.read_whole_up_to = 1000;
  EXPECT_EQ(ReadWholeUpTo(settings, UINT64_MAX), 1000u);
}

TEST(RunSettings, LargeInputsAreReadWholeUpToHalfTheUsableMemory) {
  const RunSettings settings = DefaultRunSettings();
  EXPECT_EQ(ReadWholeUpTo(settings, 1), UINT64_MAX);
  EXPECT_EQ(ReadWholeUpTo(settings, UINT64_MAX), platform::UsableMemory() / 2);
}

}  // namespace
}  // namespace qlx
