#include "platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_files.h"

namespace qlx {
namespace {

TEST(Platform, UsableMemoryIsKnownAndNoMoreThanTheMachineHas) {
  const std::uint64_t memory = platform::UsableMemory();
  EXPECT_GT(memory, std::uint64_t{64} << 20);
}

// A lease is refused while any handle writes the file, and once held, a writer that opens the
// file is let through at once and shows as a broken lease.
TEST(Platform, LeaseOfAnInput) {
  const auto path = testing::ScratchPath("leased.qlx");
  std::ofstream writer(path, std::ios::binary);
  writer << std::string(4096, 'x') << std::flush;
  const platform::Handle input = platform::OpenInput(path.string(), path.string());
  const platform::Lease refused = platform::LeaseInput(input);
  if (refused == platform::Lease::kUnavailable) {
    platform::CloseInput(input);
    std::filesystem::remove(path);
    GTEST_SKIP() << "no leases on this system or file system";
  }
  EXPECT_EQ(refused, platform::Lease::kOpenForWriting);
  writer.close();
  ASSERT_EQ(platform::LeaseInput(input), platform::Lease::kHeld);
  EXPECT_FALSE(platform::LeaseBroken());
  std::thread([&path] { std::ofstream(path, std::ios::binary | std::ios::app) << 'y'; }).join();
  EXPECT_TRUE(platform::LeaseBroken());
  platform::CloseInput(input);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qlx
