// Scratch files for tests that go through the real file system.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qlx::testing {

// Named for this test process alone: another run of the tests at the same time, which may hold
// its own files locked, has names of its own.
inline std::filesystem::path ScratchPath(const std::string& stem) {
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info != nullptr ? info->name() : "test") + "-" + stem + "-" +
                     std::to_string(run) + "-" + std::to_string(counter++);
  return std::filesystem::temp_directory_path() / ("qlx2csv-" + name);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian bytes of the words.
inline std::vector<unsigned char> Words(const std::vector<std::int32_t>& words) {
  std::vector<unsigned char> bytes;
  for (const std::int32_t word : words) {
    const auto bits = static_cast<std::uint32_t>(word);
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
  }
  return bytes;
}

}  // namespace qlx::testing
