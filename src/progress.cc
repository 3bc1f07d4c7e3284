// The run's counters for the progress line, and the stages that set them up.
#include "progress.h"

namespace qlx {
namespace {

RunProgress run_progress;

}  // namespace

RunProgress& Progress() noexcept { return run_progress; }

void BeginProgress() noexcept {
  RunProgress& progress = Progress();
  progress.stage.store(RunStage::kStarting, std::memory_order_relaxed);
  progress.input_bytes.store(0, std::memory_order_relaxed);
  progress.bytes_read.store(0, std::memory_order_relaxed);
  progress.values.store(0, std::memory_order_relaxed);
  progress.values_written.store(0, std::memory_order_relaxed);
  progress.csv_bytes.store(0, std::memory_order_relaxed);
}

void BeginReading(std::uint64_t input_size) noexcept {
  RunProgress& progress = Progress();
  progress.input_bytes.store(input_size, std::memory_order_relaxed);
  progress.stage.store(RunStage::kReading, std::memory_order_relaxed);
}

void BeginWriting(std::uint64_t input_size, std::int32_t column_count) noexcept {
  // As many values as the rows hold: none for a count of 0 or less, or wider than the input.
  std::uint64_t values = 0;
  if (column_count > 0) {
    const auto columns = static_cast<std::uint64_t>(column_count);
    values = input_size / (4 * columns) * columns;
  }
  RunProgress& progress = Progress();
  progress.values.store(values, std::memory_order_relaxed);
  progress.stage.store(RunStage::kWriting, std::memory_order_relaxed);
}

}  // namespace qlx
