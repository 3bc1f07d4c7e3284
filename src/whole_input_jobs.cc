// The jobs of an input held whole: its rows cut by the plan of jobs, each formatted a tile at a
// time by the formatter of the thread that makes it.
#include "whole_input_jobs.h"

#include <algorithm>

#include "text_output.h"

namespace qlx {
namespace {

// Words sampled for the slots' size: enough to see whether the text is of small values or not.
constexpr std::uint64_t kTextSamples = 1024;

}  // namespace

std::vector<std::int32_t> SampleWords(const unsigned char* data, std::uint64_t values) {
  const std::uint64_t samples = std::min(values, kTextSamples);
  std::vector<std::int32_t> sample(samples);
  const std::uint64_t stride = samples > 0 ? values / samples : 0;
  for (std::uint64_t i = 0; i < samples; ++i) sample[i] = LoadWord(data + 4 * i * stride);
  return sample;
}

WholeInputJobs::WholeInputJobs(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                               std::size_t slot_bytes, const FieldRoutines& routines,
                               unsigned workers)
    : plan_(rows, columns, JobValues(slot_bytes)),
      layout_(rows, columns, std::min(kMaxTileWords, 2 * (slot_bytes / kValueRoom) + kTileWords)) {
  formatters_.reserve(workers + 1);
  for (unsigned i = 0; i <= workers; ++i) formatters_.emplace_back(data, layout_, routines);
}

std::size_t WholeInputJobs::Format(std::uint64_t job, unsigned formatter, char* out) {
  SlotOutput output(out);
  formatters_[formatter].Format(plan_[job], output);
  return static_cast<std::size_t>(output.end() - out);
}

std::uint64_t WholeInputJobs::ValuesThrough(std::uint64_t job) const noexcept {
  const Span span = plan_[job];
  return span.first_row * layout_.columns + span.first_column + span.row_count * span.column_count;
}

}  // namespace qlx
