// The jobs of the threaded writer for an input held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fields.h"
#include "rows.h"
#include "threaded_writer.h"

namespace qlx {

// The jobs of an input held whole in memory: whole rows, or parts of a row that holds
// more, each copied a tile at a time into row order by its formatter.
class WholeInputJobs final : public TextJobs {
 public:
  // The formatters' tiles are allocated here, one for each of `workers` workers and the
  // writer's.
  WholeInputJobs(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                 std::size_t slot_bytes, const FieldRoutines& routines, unsigned workers);

  std::uint64_t jobs() const noexcept override { return plan_.jobs(); }
  std::size_t Format(std::uint64_t job, unsigned formatter, char* out) override;
  void CheckJob(std::uint64_t) override {}
  void CheckBeforeWrite() override {}
  std::uint64_t ValuesThrough(std::uint64_t job) const noexcept override;
  void Stop() noexcept override {}

 private:
  const JobPlan plan_;
  const TileLayout layout_;
  std::vector<SpanFormatter> formatters_;
};

// Words sampled evenly across data's `values` words, for SlotBytes.
std::vector<std::int32_t> SampleWords(const unsigned char* data, std::uint64_t values);

}  // namespace qlx
