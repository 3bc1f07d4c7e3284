// Failures of every stage of a run, made by the in-memory system of fake_platform.h: the same
// tests in every build.
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "console.h"
#include "failures.h"
#include "fields.h"
#include "input_in_memory.h"
#include "real_main.h"
#include "row_writer.h"
#include "run.h"

namespace qlx {
namespace {

using fake::Operation;

// Little-endian words of a seeded stream.
std::string SeededWords(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  bytes.reserve(4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto word = static_cast<std::uint32_t>(random());
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(word >> shift);
  }
  return bytes;
}

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The code of the EInOutError that the call ends with, or -1 when it returns.
template <typename Call>
std::int32_t FailureCode(Call&& call) {
  try {
    call();
  } catch (const EInOutError& failure) {
    return failure.ErrorCode();
  }
  return -1;
}

class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override {
    FlushStandardOutputUnchecked();  // nothing of this test's left for the next
    fake::Reset();
  }
};

// 256 KiB of words in 8 columns, about 700 KB of text, in jobs of 8 KiB written 4 KiB at a time:
// the workers are many jobs ahead when a write fails. Whatever the offset of the failure, the
// CSV holds exactly the text before it, the write's code is raised, and no write follows.
TEST_F(FakeSystem, FailedWriteWithWorkersAheadLeavesThePrefixBeforeIt) {
  const std::string input = SeededWords(64 * 1024, 1);
  const platform::Handle full_csv = platform::CreateOutput("full.csv");
  testing::InputInMemory held(Bytes(input), input.size(), true);
  detail::WriteRows(held, input.size(), 8, full_csv, false, {});
  platform::Close(full_csv);
  const std::string full = fake::Contents("full.csv");
  for (const unsigned workers : {0u, 1u, 3u}) {
    for (const std::uint64_t offset :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{4095}, std::uint64_t{4096},
          std::uint64_t{4097}, std::uint64_t{100000}, std::uint64_t{full.size() - 1}}) {
      fake::Reset();
      fake::SetWriteSize(4096);
      fake::Fail(Operation::kWrite, "out.csv", 112, offset);
      const std::int32_t code = FailureCode([&] {
        const platform::Handle csv = platform::CreateOutput("out.csv");
        testing::InputInMemory read(Bytes(input), input.size(), false);
        detail::WriteRows(read, input.size(), 8, csv, false,
                          {.workers = workers, .slot_bytes = 8192});
      });
      EXPECT_EQ(code, 112) << workers << " workers, offset " << offset;
      EXPECT_EQ(fake::Contents("out.csv"), full.substr(0, static_cast<std::size_t>(offset)))
          << workers << " workers, offset " << offset;
      EXPECT_EQ(fake::WritesAfterFailure("out.csv"), 0) << workers << " workers, offset " << offset;
    }
  }
}

struct StageCase {
  const char* stage;
  Operation operation;
  const char* name;
  std::int32_t code;
  std::uint64_t offset;
  std::int32_t raised;  // -1: the run succeeds
  bool banner;
  std::int64_t csv_bytes;  // -1: no CSV
};

// The whole run failing at each stage in turn: the banner is printed once the input is open, the
// CSV exists once made and holds what was written before the failure.
TEST_F(FakeSystem, RunFailsAtEachStageWithItsCode) {
  const std::string input = SeededWords(64, 2);
  fake::AddFile("in.qlx", input);
  qlx::Run({"in.qlx"}, {.readers = 1, .workers = 0});
  FlushStandardOutputUnchecked();
  const std::string full = fake::Contents("in.csv");
  ASSERT_EQ(full.size() > 100, true);
  const auto size = static_cast<std::int64_t>(full.size());
  const StageCase cases[] = {
      {"input missing", Operation::kOpen, "other.qlx", 0, 0, 2, false, -1},
      {"input refused", Operation::kOpen, "in.qlx", 5, 0, 5, false, -1},
      {"read ends at once", Operation::kRead, "in.qlx", 0, 0, kReadBeyondEnd, true, -1},
      {"read ends early", Operation::kRead, "in.qlx", 0, 100, kReadBeyondEnd, true, -1},
      {"read fails", Operation::kRead, "in.qlx", 23, 100, 23, true, -1},
      {"input close fails", Operation::kClose, "in.qlx", 5, 0, kCloseInputFailed, true, -1},
      {"CSV refused", Operation::kOpen, "in.csv", 5, 0, 5, true, -1},
      {"first write fails", Operation::kWrite, "in.csv", 112, 0, 112, true, 0},
      {"write fails later", Operation::kWrite, "in.csv", 112, 100, 112, true, 100},
      {"CSV close fails", Operation::kClose, "in.csv", 5, 0, 5, true, size},
      {"nothing fails", Operation::kWrite, "other.csv", 112, 0, -1, true, size},
  };
  for (const StageCase& c : cases) {
    fake::Reset();
    fake::AddFile(c.stage == std::string("input missing") ? "other.qlx" : "in.qlx", input);
    fake::Fail(c.operation, c.name, c.code, c.offset);
    const std::int32_t raised =
        FailureCode([&] { qlx::Run({"in.qlx"}, {.readers = 1, .workers = 0}); });
    FlushStandardOutputUnchecked();
    EXPECT_EQ(raised, c.raised) << c.stage;
    EXPECT_EQ(fake::StandardOutputText().empty(), !c.banner) << c.stage;
    if (c.csv_bytes < 0) {
      EXPECT_EQ(fake::Exists("in.csv"), false) << c.stage;
    } else {
      EXPECT_EQ(fake::Contents("in.csv"), full.substr(0, static_cast<std::size_t>(c.csv_bytes)))
          << c.stage;
    }
  }
}

// An exception that no part of the run raises on purpose still ends the program with a report in
// the usual form and status 1, under the failures' base class, not by std::terminate's abort.
TEST_F(FakeSystem, ProgramFaultEndsInTheReport) {
  fake::AddFile("in.qlx", "");
  fake::Fail(Operation::kOpen, "in.qlx", fake::kProgramFault);
  char program[] = "qlx2csv";
  char input[] = "in.qlx";
  char* arguments[] = {program, input, nullptr};
  EXPECT_EXIT(RealMain(2, arguments, {.readers = 1, .workers = 0}), ::testing::ExitedWithCode(1),
              "^Exception Exception in module qlx2csv at 00000000\\.\r\n"
              "A fault of the program\\.\r\n\r\n$");
}

// 32 MiB are read in four parts on four threads: a part that ends early or fails fails the run
// as one read would, before the CSV is made.
TEST_F(FakeSystem, InputReadInPartsFailsAsOneReadWould) {
  const std::string input = SeededWords(8 << 20, 3);
  const struct {
    std::int32_t code;
    std::uint64_t offset;
    std::int32_t raised;
  } cases[] = {
      {0, 0, kReadBeyondEnd},
      {0, 9 << 20, kReadBeyondEnd},
      {0, input.size() - 1, kReadBeyondEnd},
      {23, 0, 23},
      {23, 20 << 20, 23},
  };
  for (const auto& c : cases) {
    fake::Reset();
    fake::AddFile("big.qlx", input);
    fake::Fail(Operation::kRead, "big.qlx", c.code, c.offset);
    EXPECT_EQ(FailureCode([] { qlx::Run({"big.qlx"}, {.readers = 4, .workers = 3}); }), c.raised)
        << c.code << " at " << c.offset;
    EXPECT_EQ(fake::Exists("big.csv"), false) << c.code << " at " << c.offset;
  }
}

}  // namespace
}  // namespace qlx
