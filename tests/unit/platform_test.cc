#include "platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace qlx {
namespace {

// A mapped input that shrinks under the run ends it with the report, not a bus error.
TEST(PlatformDeathTest, MappedInputThatShrinksIsAReadBeyondItsEnd) {
  const auto path = testing::ScratchPath("shrinking.qlx");
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(64 * 1024, 'x');
  }
  const platform::Handle input = platform::OpenInput(path.string(), path.string());
  const void* view = platform::MapFile(input, 64 * 1024);
  platform::CloseInput(input);
  if (view == nullptr) {
    std::filesystem::remove(path);
    GTEST_SKIP() << "this system reads inputs instead of mapping them";
  }
  std::filesystem::resize_file(path, 0);
  const auto* bytes = static_cast<const volatile unsigned char*>(view);
  EXPECT_EXIT(static_cast<void>(bytes[32 * 1024]), ::testing::ExitedWithCode(1),
              "Exception EInOutError in module .* at [0-9A-F]{8}\\.\r\nRead beyond end of file\\.");
  platform::UnmapFile(view, 64 * 1024);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace qlx
