// What a run has done so far, counted where it reads, writes and waits, for the progress line.
#pragma once

#include <atomic>
#include <cstdint>

namespace qlx {

// Where the run is: its start (the banner, the memory), the read of an input read whole, or
// the writing of the rows.
enum class RunStage : std::uint32_t { kStarting, kReading, kWriting };

// The run's counters, read by the progress line's thread while the run updates them. Each is
// updated at most once a block of input read or of text written, with relaxed atomics: the
// line needs no order among them, and the run pays no more than a store a block.
struct RunProgress {
  std::atomic<RunStage> stage{RunStage::kStarting};
  // Waits for memory under way (a run waits while others in its memory group take theirs).
  std::atomic<std::uint32_t> memory_waits{0};
  // The input read whole: its size, and the bytes of it read so far.
  std::atomic<std::uint64_t> input_bytes{0};
  std::atomic<std::uint64_t> bytes_read{0};
  // The values of every row, and those whose text is written to the CSV (in row order, so that
  // their share is the share of the rows written); the bytes of text written.
  std::atomic<std::uint64_t> values{0};
  std::atomic<std::uint64_t> values_written{0};
  std::atomic<std::uint64_t> csv_bytes{0};
};

// The process's one run.
RunProgress& Progress() noexcept;

// The run starts afresh: nothing done.
void BeginProgress() noexcept;
// The input, of input_size bytes, is read whole now.
void BeginReading(std::uint64_t input_size) noexcept;
// The rows of an input of input_size bytes in rows of column_count columns are written now.
void BeginWriting(std::uint64_t input_size, std::int32_t column_count) noexcept;

// Bytes of the input read whole, by any of its readers.
inline void CountRead(std::uint64_t bytes) noexcept {
  Progress().bytes_read.fetch_add(bytes, std::memory_order_relaxed);
}
// Bytes of text written to the CSV, by its one writer.
inline void CountWritten(std::uint64_t bytes) noexcept {
  RunProgress& progress = Progress();
  progress.csv_bytes.store(progress.csv_bytes.load(std::memory_order_relaxed) + bytes,
                           std::memory_order_relaxed);
}
// The values of the rows so far, in row order, whose text is all written, by the one writer.
inline void CountValuesWritten(std::uint64_t values) noexcept {
  Progress().values_written.store(values, std::memory_order_relaxed);
}

// While one lives, the run waits for its memory, and the line says so.
class MemoryWait {
 public:
  MemoryWait() noexcept { Progress().memory_waits.fetch_add(1, std::memory_order_relaxed); }
  MemoryWait(const MemoryWait&) = delete;
  MemoryWait& operator=(const MemoryWait&) = delete;
  ~MemoryWait() { Progress().memory_waits.fetch_sub(1, std::memory_order_relaxed); }
};

}  // namespace qlx
