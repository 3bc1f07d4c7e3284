// The progress line's text, refresh by refresh, from counters and times the tests choose.
#include "progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace qlx {
namespace {

using Seconds = std::chrono::duration<double>;

// A run writing `values` values, of which `written` are written, with `bytes` of text.
ProgressSample Writing(std::uint64_t values, std::uint64_t written, std::uint64_t bytes) {
  ProgressSample sample;
  sample.stage = RunStage::kWriting;
  sample.values = values;
  sample.values_written = written;
  sample.csv_bytes = bytes;
  return sample;
}

ProgressSample Reading(std::uint64_t size, std::uint64_t read) {
  ProgressSample sample;
  sample.stage = RunStage::kReading;
  sample.input_bytes = size;
  sample.bytes_read = read;
  return sample;
}

TEST(ProgressLine, ByteCountsInThreeDigits) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},          {999, "999 B"},      {999.6, "1.00 kB"},  {1000, "1.00 kB"},
      {12345, "12.3 kB"},  {99949, "99.9 kB"},  {99950, "100 kB"},   {999499, "999 kB"},
      {999500, "1.00 MB"}, {3.28e9, "3.28 GB"}, {1.5e12, "1.50 TB"}, {2e21, "2000 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteCountText(c.bytes), c.text) << c.bytes;
}

TEST(ProgressLine, DurationsInMinutesAndSecondsAndHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0:00"},     {0.2, "0:01"},     {59.5, "1:00"},    {61, "1:01"},
      {3599, "59:59"}, {3600, "1:00:00"}, {3723, "1:02:03"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// The line shows once the run has lasted a second, and only where it has a second to go by the
// rate of its last seconds; once shown it stays to the end, whatever is left.
TEST(ProgressLine, ShownAfterASecondWithASecondToGo) {
  {
    ProgressText text;  // 10% a quarter second: 9 seconds to go at one second
    EXPECT_EQ(text.Refresh(Writing(1000, 25, 25000), Seconds(0.25), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 50, 50000), Seconds(0.5), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 75, 75000), Seconds(0.75), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 100, 100000), Seconds(1), 80),
              "10% of the rows, 100 kB written at 100 kB/s, 0:09 left");
  }
  {
    ProgressText text;  // well past half at one second: less than a second to go, never shown
    EXPECT_EQ(text.Refresh(Writing(1000, 375, 0), Seconds(0.75), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 600, 0), Seconds(1), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 800, 0), Seconds(1.25), 80), "");
  }
  {
    ProgressText text;  // slower from 1.25 s on: shown once that shows, and to the end
    EXPECT_EQ(text.Refresh(Writing(1000, 400, 400), Seconds(1), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 700, 700), Seconds(1.25), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 705, 705), Seconds(1.5), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 710, 710), Seconds(1.75), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 712, 712), Seconds(2), 80), "");
    EXPECT_EQ(text.Refresh(Writing(1000, 714, 714), Seconds(2.25), 80),
              "71% of the rows, 714 B written at 251 B/s, 0:02 left");
    EXPECT_EQ(text.Refresh(Writing(1000, 1000, 1000), Seconds(2.5), 80),
              "100% of the rows, 1.00 kB written at 400 B/s, 0:00 left");
  }
}

// A writer that does not move (blocked in a write) shows once the run has lasted a second, its
// rate falling to nothing and no time left; the rate is that of the last five seconds.
TEST(ProgressLine, AStalledWriterShowsNoTimeLeft) {
  ProgressText text;
  EXPECT_EQ(text.Refresh(Writing(1000, 10, 4096), Seconds(0.25), 80), "");
  EXPECT_EQ(text.Refresh(Writing(1000, 10, 4096), Seconds(1), 80),
            "1% of the rows, 4.10 kB written at 0 B/s");
  EXPECT_EQ(text.Refresh(Writing(1000, 510, 504096), Seconds(6), 80),
            "51% of the rows, 504 kB written at 100 kB/s, 0:05 left");
  EXPECT_EQ(text.Refresh(Writing(1000, 610, 604096), Seconds(7), 80),
            "61% of the rows, 604 kB written at 100 kB/s, 0:04 left");
}

// The whole read shows its share, and the write that follows starts its rates afresh.
TEST(ProgressLine, TheReadThenTheWrite) {
  ProgressText text;
  EXPECT_EQ(text.Refresh(Reading(1000, 100), Seconds(0.5), 80), "");
  EXPECT_EQ(text.Refresh(Reading(1000, 200), Seconds(1), 80), "20% of the input read");
  EXPECT_EQ(text.Refresh(Reading(1000, 1000), Seconds(2), 80), "100% of the input read");
  EXPECT_EQ(text.Refresh(Writing(100, 0, 0), Seconds(2.25), 80), "0% of the rows, 0 B written");
  EXPECT_EQ(text.Refresh(Writing(100, 10, 1000), Seconds(2.5), 80),
            "10% of the rows, 1.00 kB written at 4.00 kB/s, 0:03 left");
}

TEST(ProgressLine, AWaitForMemoryShowsOnceItHasLastedASecond) {
  ProgressSample waiting;
  waiting.waiting_for_memory = true;
  ProgressText text;
  EXPECT_EQ(text.Refresh(waiting, Seconds(0.5), 80), "");
  EXPECT_EQ(text.Refresh(waiting, Seconds(1.25), 80), "");
  EXPECT_EQ(text.Refresh(waiting, Seconds(1.5), 80), "Waiting for memory");
  // Between the wait and the read nothing is said; the read then shows at once.
  EXPECT_EQ(text.Refresh(ProgressSample{}, Seconds(1.75), 80), "");
  EXPECT_EQ(text.Refresh(Reading(1000, 500), Seconds(2), 80), "50% of the input read");
}

// The text fits the terminal less three columns, dropping the rate, then the text written, then
// the time left, then all but the share; a terminal that tells no width is taken for 80
// columns.
TEST(ProgressLine, FitsTheTerminal) {
  const struct {
    unsigned columns;
    const char* text;
  } cases[] = {
      {0, "37% of the rows, 1.23 GB written at 850 MB/s, 0:04 left"},
      {80, "37% of the rows, 1.23 GB written at 850 MB/s, 0:04 left"},
      {58, "37% of the rows, 1.23 GB written at 850 MB/s, 0:04 left"},
      {57, "37% of the rows, 1.23 GB written, 0:04 left"},
      {46, "37% of the rows, 1.23 GB written, 0:04 left"},
      {45, "37% of the rows, 0:04 left"},
      {29, "37% of the rows, 0:04 left"},
      {28, "37% of the rows"},
      {18, "37% of the rows"},
      {17, "37%"},
      {6, "37%"},
      {5, ""},
      {1, ""},
  };
  for (const auto& c : cases) {
    ProgressText text;
    text.Refresh(Writing(100000, 33100, 1017500000), Seconds(0.75), c.columns);
    EXPECT_EQ(text.Refresh(Writing(100000, 37350, 1230000000), Seconds(1), c.columns), c.text)
        << c.columns << " columns";
  }
  EXPECT_EQ(ProgressRoom(0), 77u);
  EXPECT_EQ(ProgressRoom(3), 0u);
  EXPECT_EQ(ProgressRoom(1000), 160u);
}

// Nothing to show for a run that writes no row (a count of 0 or less, or wider than the input).
TEST(ProgressLine, NoRowsNoLine) {
  ProgressText text;
  EXPECT_EQ(text.Refresh(Writing(0, 0, 0), Seconds(1), 80), "");
  EXPECT_EQ(text.Refresh(Writing(0, 0, 0), Seconds(5), 80), "");
}

}  // namespace
}  // namespace qlx
