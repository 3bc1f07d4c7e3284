// The progress line on a terminal: when it shows, its text, the thread that refreshes it, and
// its erasure before every end the program takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "progress.h"

namespace qlx {

// What the run's counters say at one refresh.
struct ProgressSample {
  RunStage stage = RunStage::kStarting;
  bool waiting_for_memory = false;
  std::uint64_t input_bytes = 0, bytes_read = 0;
  std::uint64_t values = 0, values_written = 0, csv_bytes = 0;
};
ProgressSample SampleProgress() noexcept;

// A count of bytes in three digits and a decimal unit ("512 B", "12.3 MB", "1.23 GB"), and a
// time in minutes and seconds ("0:07", "12:34"), with hours where there are any ("1:02:03").
std::string ByteCountText(double bytes);
std::string DurationText(double seconds);

// The line's text refresh after refresh. None until the run has lasted a second and has a
// second to go by its own estimate (the rate of the last seconds), or has waited a second for
// memory; from then on the text of what the run does, to its end: the share of the rows
// written, the text written and its rate, the time left; while the input is read whole, the
// share read; while it waits for memory, that it waits. The text leaves the terminal's last
// columns free, so that it never wraps, not even with the echo of a key (^C) after it.
class ProgressText {
 public:
  // For counters sampled `elapsed` after the run began, on a terminal `columns` wide (0:
  // unknown, taken for 80); empty when no line is to be shown now.
  std::string Refresh(const ProgressSample& sample, std::chrono::duration<double> elapsed,
                      unsigned columns);

 private:
  enum class Phase { kNone, kReading, kWriting };
  struct Point {
    double time;
    std::uint64_t done, bytes;
  };

  bool shown_ = false;
  double waiting_since_ = -1;  // when a wait for memory was first seen, or -1
  Phase phase_ = Phase::kNone;
  std::deque<Point> recent_;  // the phase's last seconds
};

// Columns of the terminal a line of text may take.
unsigned ProgressRoom(unsigned columns) noexcept;

// The progress line of a run whose standard error is a terminal, refreshed by a thread of its
// own: the writer blocked in a write, a read or a wait for memory is when a user most needs to
// see it, and none of them can refresh a line. Made once the banner is printed and before the
// run starts any other thread (it takes the interrupt from them all); erased when it goes,
// which is before the run's end, its failure report, and an interrupt's end. Where standard
// error is not a terminal, it does nothing at all.
class ProgressLine {
 public:
  ProgressLine() noexcept;
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

 private:
  void Refresh() noexcept;

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex stop_mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;  // last: started once the rest is made
};

// Draws text in place on standard error, on a terminal `columns` wide ("" erases the line), and
// erases it. A shorter text is padded with blanks over the longer one before it, the cursor left
// after them.
void DrawProgress(const std::string& text, unsigned columns) noexcept;
void EraseProgress() noexcept;

}  // namespace qlx
