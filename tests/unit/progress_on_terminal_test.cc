// The progress line of runs on the in-memory system of fake_platform.h whose standard error is
// a terminal and whose writes are slow: drawn in place, erased before the run ends, before its
// failure report and before an interrupt ends it; nothing where standard error is no terminal.
// The same tests in every build.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "failures.h"
#include "fake_platform.h"
#include "platform.h"
#include "real_main.h"
#include "run.h"

namespace qlx {
namespace {

using std::chrono::milliseconds;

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

// What a terminal shows of text written from the start of an empty line: a carriage return goes
// back to the line's start, a line feed down a line, and every other byte overwrites a column.
// Blanks at the ends of lines, and empty lines at the end, are left out.
std::vector<std::string> Screen(const std::string& text) {
  std::vector<std::string> rows(1);
  std::size_t row = 0, column = 0;
  for (const char byte : text) {
    if (byte == '\r') {
      column = 0;
    } else if (byte == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else {
      if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
      rows[row][column++] = byte;
    }
  }
  for (std::string& line : rows) line.erase(line.find_last_not_of(' ') + 1);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// What each refresh drew: the texts between carriage returns, without the blanks after them.
std::vector<std::string> Refreshes(const std::string& text) {
  std::vector<std::string> drawn;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start + 1);
    if (end == std::string::npos) end = text.size();
    std::string piece = text.substr(start, end - start);
    if (!piece.empty() && piece[0] == '\r') piece.erase(0, 1);
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (!piece.empty()) drawn.push_back(piece);
    start = end;
  }
  return drawn;
}

const std::regex kLineForms(
    "[0-9]+% of the rows(, [0-9.]+ [kMGTPE]?B written( at [0-9.]+ [kMGTPE]?B/s)?)?"
    "(, [0-9]+:[0-9][0-9](:[0-9][0-9])? left)?|[0-9]+%( of the input read)?|Waiting for memory");

// A run of about three seconds: its CSV written in slow writes (the fake waits before each piece
// of a gathered write).
struct SlowRun {
  const char* path;
  std::size_t words;
  std::size_t write_size;
  milliseconds write_delay;
  RunSettings settings;
};
const SlowRun kOneThread{"one thread",
                         64 * 1024,
                         16384,
                         milliseconds(60),
                         {.readers = 1, .workers = 0}};
const SlowRun kWorkers{"workers",
                       1100 * 1024,
                       std::size_t{1} << 20,
                       milliseconds(70),
                       {.readers = 2, .workers = 3}};

class ProgressOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  void TearDown() override {
    FlushStandardOutputUnchecked();
    fake::Reset();
  }

  // Adds in.qlx for the run, and returns its CSV as a quick run without a terminal writes it.
  static std::string Prepare(const SlowRun& run) {
    fake::Reset();
    fake::AddFile("in.qlx", SeededWords(run.words, 7));
    qlx::Run({"in.qlx"}, run.settings);
    FlushStandardOutputUnchecked();
    std::string full = fake::Contents("in.csv");
    fake::Reset();
    fake::AddFile("in.qlx", SeededWords(run.words, 7));
    fake::SetWriteSize(run.write_size);
    fake::SetWriteDelay(run.write_delay);
    return full;
  }
};

// While the slow writes go on, the line is redrawn in place, in its forms, within the
// terminal's width less three columns; the run erases it before it ends, leaving a blank line.
TEST_F(ProgressOnTerminal, DrawnInPlaceAndErased) {
  for (const SlowRun* run : {&kOneThread, &kWorkers}) {
    const std::string full = Prepare(*run);
    fake::SetTerminal(true, 60);
    qlx::Run({"in.qlx"}, run->settings);
    EXPECT_EQ(fake::Contents("in.csv"), full) << run->path;
    const std::string errors = fake::StandardErrorText();
    const std::vector<std::string> drawn = Refreshes(errors);
    EXPECT_GE(drawn.size(), 3u) << run->path << ": " << errors;
    for (const std::string& text : drawn) {
      EXPECT_TRUE(std::regex_match(text, kLineForms)) << run->path << ": " << text;
    }
    for (std::size_t start = 0, end; start < errors.size(); start = end + 1) {
      end = errors.find('\r', start);
      if (end == std::string::npos) end = errors.size();
      EXPECT_LT(end - start, 60u) << run->path << ": " << errors.substr(start, end - start);
    }
    EXPECT_TRUE(Screen(errors).empty()) << run->path << ": " << errors;
    // Last, the erasure: a carriage return, blanks over the line, a carriage return.
    ASSERT_GE(errors.size(), 2u);
    const std::size_t erasure = errors.rfind('\r', errors.size() - 2);
    ASSERT_NE(erasure, std::string::npos);
    std::string erased(errors.size() - erasure, ' ');
    erased.front() = erased.back() = '\r';
    EXPECT_EQ(errors.substr(erasure), erased) << run->path;
    if (!drawn.empty()) {
      EXPECT_GE(erased.size() - 2, drawn.back().size()) << run->path;
    }
    fake::Reset();
  }
}

// Without a terminal, the same run prints nothing at all on standard error.
TEST_F(ProgressOnTerminal, NothingWhereStandardErrorIsNoTerminal) {
  const std::string full = Prepare(kOneThread);
  qlx::Run({"in.qlx"}, kOneThread.settings);
  EXPECT_EQ(fake::Contents("in.csv"), full);
  EXPECT_EQ(fake::StandardErrorText(), "");
}

// A write that fails while the line shows: the line is erased, and the report, the same bytes
// as ever, starts at the line's first column.
TEST_F(ProgressOnTerminal, FailureReportOnAClearedLine) {
  const std::string full = Prepare(kOneThread);
  const std::size_t failed_at = full.size() / 4 * 3;  // two seconds in, a second after the line
  fake::SetTerminal(true, 60);
  fake::Fail(fake::Operation::kWrite, "in.csv", 112, failed_at);
  try {
    qlx::Run({"in.qlx"}, kOneThread.settings);
    ADD_FAILURE() << "the run did not fail";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.ErrorCode(), 112);
  }
  const std::string errors = fake::StandardErrorText();
  EXPECT_GE(Refreshes(errors).size(), 2u) << errors;
  EXPECT_TRUE(Screen(errors).empty()) << errors;
  EXPECT_EQ(fake::Contents("in.csv"), full.substr(0, failed_at));

  char program[] = "qlx2csv";
  char input[] = "in.qlx";
  char* arguments[] = {program, input, nullptr};
  EXPECT_EXIT(
      {
        Prepare(kOneThread);
        fake::SetTerminal(true, 60);
        fake::Fail(fake::Operation::kWrite, "in.csv", 112, failed_at);
        RealMain(2, arguments, kOneThread.settings);
      },
      testing::ExitedWithCode(1),
      "of the rows.*\r +\rException EInOutError in module qlx2csv at 00000000\\.\r\n"
      "I/O error 112\\.\r\n\r\n$");
}

// A wait for memory that lasts over a second says so, until the run goes on.
TEST_F(ProgressOnTerminal, WaitForMemory) {
  fake::AddFile("in.qlx", SeededWords(1024, 8));
  fake::SetMemoryWait(milliseconds(2500));
  fake::SetTerminal(true, 60);
  qlx::Run({"in.qlx"}, {.readers = 1, .workers = 0, .always_in_parts = true});
  const std::string errors = fake::StandardErrorText();
  const std::vector<std::string> drawn = Refreshes(errors);
  ASSERT_FALSE(drawn.empty()) << errors;
  EXPECT_EQ(drawn.front(), "Waiting for memory");
  EXPECT_TRUE(Screen(errors).empty()) << errors;
}

// An interrupt while the line shows: the hook erases it, and nothing is drawn after it until the
// interrupt ends the process.
TEST_F(ProgressOnTerminal, InterruptErasesTheLine) {
  EXPECT_EXIT(
      {
        Prepare(kOneThread);
        fake::SetTerminal(true, 60);
        std::thread run([] { qlx::Run({"in.qlx"}, kOneThread.settings); });
        while (fake::StandardErrorText().find("of the rows") == std::string::npos) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        const bool hooked = fake::Interrupt();
        std::this_thread::sleep_for(milliseconds(600));  // refreshes that would come
        run.detach();
        platform::ExitProcess(hooked ? 130 : 2);
      },
      testing::ExitedWithCode(130), "of the rows.*\r +\r$");
}

}  // namespace
}  // namespace qlx
