// The progress line: its text from the run's counters, its thread, and its drawing and erasure
// in place on the terminal.
#include "progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>

#include "platform.h"
#include "threads.h"

namespace qlx {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRefresh = std::chrono::milliseconds(250);
// Rates are taken over the last seconds of a stage: a run's first gigabytes often go into the
// file cache far faster than the disk takes the rest.
constexpr double kRateSeconds = 5;
constexpr double kLeastRateSeconds = 0.2;
constexpr double kShownAfter = 1;  // seconds: of the run, of its time left, of a wait
constexpr unsigned kUnknownColumns = 80;
// Columns left free at the end of the terminal's line: a terminal wraps at its last column,
// the Windows console as soon as it writes there, and the echo of a key (^C) comes after the
// line.
constexpr unsigned kFreeColumns = 3;
constexpr unsigned kMostColumns = 160;

// What is drawn: the columns written since the last erasure, after which the cursor stands.
struct DrawnLine {
  std::mutex mutex;
  std::size_t extent = 0;
};
DrawnLine drawn;

// Blanks over the line and the echo of a key after it, within the terminal as it is now.
void EraseLocked(unsigned columns) noexcept {
  if (drawn.extent == 0) return;
  const std::size_t blanks =
      std::min<std::size_t>(drawn.extent, ProgressRoom(columns)) + kFreeColumns - 1;
  drawn.extent = 0;
  if (!platform::InTerminalForeground()) return;  // the cursor is the shell's now
  char text[kMostColumns + kFreeColumns + 2];
  text[0] = '\r';
  std::fill_n(text + 1, blanks, ' ');
  text[blanks + 1] = '\r';
  platform::WriteStandardErrorUnchecked(text, blanks + 2);
}

// The text, over a longer one before it (within a terminal narrowed since).
void DrawLocked(const std::string& text, unsigned columns) noexcept {
  if (text.empty()) return EraseLocked(columns);
  // In the background, a line drawn before stays where the cursor left it; none is drawn.
  if (!platform::InTerminalForeground()) {
    drawn.extent = 0;
    return;
  }
  const std::size_t room = ProgressRoom(columns);
  const std::size_t size = std::min(text.size(), room);
  const std::size_t extent = std::min(std::max(drawn.extent, size), room);
  char line[kMostColumns + 1];
  line[0] = '\r';
  std::copy_n(text.data(), size, line + 1);
  std::fill(line + 1 + size, line + 1 + extent, ' ');
  platform::WriteStandardErrorUnchecked(line, extent + 1);
  drawn.extent = extent;
}

// The interrupt's hook: the line erased, and the lock kept until the process ends, so that no
// refresh draws it again. A refresh held up in its write for over a second does not keep the
// line from being erased. (Tried in turns: a timed lock waits on a clock that ThreadSanitizer's
// runtime does not see.)
void EraseBeforeInterrupt() noexcept {
  for (int tries = 0; tries < 100 && !drawn.mutex.try_lock(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EraseLocked(platform::TerminalColumns());
}

// The first of the texts that fits room columns, or none.
std::string Fit(std::initializer_list<std::string> texts, unsigned room) {
  for (const std::string& text : texts) {
    if (text.size() <= room) return text;
  }
  return {};
}

std::string Printed(const char* format, auto... values) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, values...);
  return std::string(text,
                     length > 0 ? std::min(static_cast<std::size_t>(length), sizeof text - 1) : 0);
}

}  // namespace

ProgressSample SampleProgress() noexcept {
  const RunProgress& progress = Progress();
  constexpr auto kRelaxed = std::memory_order_relaxed;
  ProgressSample sample;
  sample.stage = progress.stage.load(kRelaxed);
  sample.waiting_for_memory = progress.memory_waits.load(kRelaxed) > 0;
  sample.input_bytes = progress.input_bytes.load(kRelaxed);
  sample.bytes_read = progress.bytes_read.load(kRelaxed);
  sample.values = progress.values.load(kRelaxed);
  sample.values_written = progress.values_written.load(kRelaxed);
  sample.csv_bytes = progress.csv_bytes.load(kRelaxed);
  return sample;
}

// Three digits at the most, decided by the text as printed, which rounds alike on every
// processor: a comparison of the quotient itself need not (the x87's wider registers).
std::string ByteCountText(double bytes) {
  static constexpr const char* kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  std::size_t unit = 0;
  while (Printed("%.0f", bytes).size() > 3 && unit + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++unit;
  }
  if (unit == 0) return Printed("%.0f B", bytes);
  for (const int decimals : {2, 1}) {
    // As many digits before the point as three leave beside the decimals.
    const std::string text = Printed("%.*f", decimals, bytes);
    if (text.size() == 4) return text + " " + kUnits[unit];
  }
  return Printed("%.0f %s", bytes, kUnits[unit]);
}

std::string DurationText(double seconds) {
  const auto whole = static_cast<unsigned long long>(std::ceil(std::max(seconds, 0.0)));
  const unsigned long long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
  if (hours > 0) return Printed("%llu:%02llu:%02llu", hours, minutes, rest);
  return Printed("%llu:%02llu", minutes, rest);
}

unsigned ProgressRoom(unsigned columns) noexcept {
  if (columns == 0) columns = kUnknownColumns;
  return columns > kFreeColumns ? std::min(columns - kFreeColumns, kMostColumns) : 0;
}

std::string ProgressText::Refresh(const ProgressSample& sample,
                                  std::chrono::duration<double> elapsed, unsigned columns) {
  const double now = elapsed.count();
  const unsigned room = ProgressRoom(columns);
  if (sample.waiting_for_memory) {
    if (waiting_since_ < 0) waiting_since_ = now;
    if (!shown_ && now - waiting_since_ < kShownAfter) return {};
    shown_ = true;
    return Fit({"Waiting for memory"}, room);
  }
  waiting_since_ = -1;

  const Phase phase = sample.stage == RunStage::kReading                        ? Phase::kReading
                      : sample.stage == RunStage::kWriting && sample.values > 0 ? Phase::kWriting
                                                                                : Phase::kNone;
  if (phase == Phase::kNone) return {};
  if (phase != phase_) {
    phase_ = phase;
    recent_.clear();
  }
  const bool reading = phase == Phase::kReading;
  const std::uint64_t total = reading ? sample.input_bytes : sample.values;
  const std::uint64_t done = std::min(reading ? sample.bytes_read : sample.values_written, total);
  recent_.push_back({now, done, sample.csv_bytes});
  while (recent_.size() > 2 && now - recent_[1].time >= kRateSeconds) recent_.pop_front();
  const Point& first = recent_.front();
  const double span = now - first.time;
  const bool rated = span >= kLeastRateSeconds;
  // The time left by the rate of the last seconds; endless while nothing moves.
  double left = -1;
  if (done == total) {
    left = 0;
  } else if (rated) {
    const double rate = static_cast<double>(done - first.done) / span;
    left = rate > 0 ? static_cast<double>(total - done) / rate
                    : std::numeric_limits<double>::infinity();
  }
  if (!shown_) {
    if (now < kShownAfter || left < kShownAfter) return {};
    shown_ = true;
  }

  // Whole percents, 100 only once every row is written.
  const double share_done =
      done == total
          ? 100
          : std::min(99.0, 100.0 * static_cast<double>(done) / static_cast<double>(total));
  const std::string percent = Printed("%.0f%%", std::floor(share_done));
  if (reading) return Fit({percent + " of the input read", percent}, room);
  const std::string share = percent + " of the rows";
  const std::string written =
      ", " + ByteCountText(static_cast<double>(sample.csv_bytes)) + " written";
  const std::string rate =
      rated ? " at " + ByteCountText(static_cast<double>(sample.csv_bytes - first.bytes) / span) +
                  "/s"
            : "";
  const std::string time_left =
      left >= 0 && std::isfinite(left) ? ", " + DurationText(left) + " left" : "";
  return Fit({share + written + rate + time_left, share + written + time_left, share + time_left,
              share, percent},
             room);
}

void DrawProgress(const std::string& text, unsigned columns) noexcept {
  const std::lock_guard lock(drawn.mutex);
  DrawLocked(text, columns);
}

void EraseProgress() noexcept {
  const std::lock_guard lock(drawn.mutex);
  EraseLocked(platform::TerminalColumns());
}

ProgressLine::ProgressLine() noexcept {
  if (!platform::StandardErrorIsTerminal()) return;
  platform::InterceptInterrupt(EraseBeforeInterrupt);
  thread_ = ThreadOrNone([this] { Refresh(); });
  if (!thread_.joinable()) platform::ReleaseInterrupt();
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
  EraseProgress();
  platform::ReleaseInterrupt();
}

// A refresh every quarter of a second at most: one held up (in a write to a terminal whose
// output is stopped, say) is followed by the next a quarter of a second after it.
void ProgressLine::Refresh() noexcept {
  ProgressText text;
  Clock::time_point next = start_;
  std::unique_lock lock(stop_mutex_);
  for (;;) {
    next += kRefresh;
    if (stop_.wait_until(lock, next, [this] { return stopping_; })) return;
    lock.unlock();
    try {
      const unsigned columns = platform::TerminalColumns();
      DrawProgress(text.Refresh(SampleProgress(), Clock::now() - start_, columns), columns);
    } catch (const std::bad_alloc&) {
      // No room for the text: this refresh shows nothing new.
    }
    next = std::max(next, Clock::now());
    lock.lock();
  }
}

}  // namespace qlx
