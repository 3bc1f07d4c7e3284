// The bands of an input read in parts: their plan, the threads that read them into row order,
// and the jobs of their text.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "block.h"
#include "fields.h"
#include "memory_budget.h"
#include "read_in_parts.h"
#include "rows.h"
#include "threaded_writer.h"

namespace qlx {

// Rows [first_row, first_row + rows) of columns [first_column, first_column + columns).
struct Band {
  std::uint64_t first_row, rows, first_column, columns;
};

// The input's rows cut into bands of at most band_words words: whole rows, or, where a
// row alone holds more, parts of one row, so that no shape needs more memory than a band.
class BandPlan {
 public:
  BandPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t band_words) noexcept;

  std::uint64_t bands() const noexcept { return series_ * per_series_; }
  Band operator[](std::uint64_t band) const noexcept;
  // Bands are counted in series whose last band alone may be smaller: the whole input of bands
  // of whole rows, or each row of parts of rows.
  std::uint64_t per_series() const noexcept { return per_series_; }
  bool last_of_series(std::uint64_t band) const noexcept {
    return band % per_series_ == per_series_ - 1;
  }
  std::uint64_t rows() const noexcept { return rows_; }
  std::uint64_t columns() const noexcept { return columns_; }

 private:
  std::uint64_t rows_, columns_;
  std::uint64_t band_rows_;     // whole rows: rows a band; parts: 1
  std::uint64_t part_columns_;  // columns a band
  std::uint64_t series_, per_series_;
};

// Things counted band by band (jobs, reads), as many in each band but the last of its series:
// their numbers from 0 across all bands, and where each lies.
class CountsPerBand {
 public:
  CountsPerBand(const BandPlan& plan, std::uint64_t each, std::uint64_t last) noexcept;

  std::uint64_t total() const noexcept;
  std::uint64_t in(std::uint64_t band) const noexcept;
  struct Place {
    std::uint64_t band, index;
  };
  Place Locate(std::uint64_t item) const noexcept;

 private:
  const BandPlan& plan_;
  std::uint64_t each_, last_, per_series_;
};

// The jobs of an input read in parts. Reader threads read each band into a buffer of its own,
// in row order, the pieces of its columns placed as they come, while the formatters make the
// text of the bands before it: as many bands are read ahead as there are buffers beyond the
// one being formatted. A band's buffer is read again once all of its jobs are formatted. The
// memory hold is released once every buffer has been filled.
class BandJobs final : public TextJobs {
 public:
  // Allocates the buffers (buffers of plan's largest band) and those of up to `readers`
  // readers.
  BandJobs(InputReadInParts& input, const BandPlan& plan, unsigned buffers, std::size_t slot_bytes,
           const FieldRoutines& routines, unsigned readers, MemoryHold* hold);
  BandJobs(const BandJobs&) = delete;
  BandJobs& operator=(const BandJobs&) = delete;
  ~BandJobs();

  // Starts the reader threads, once every allocation of the run is made (a thread's stack takes
  // address space too); with none to be had, a formatter that waits for a band reads it.
  void StartReaders();

  std::uint64_t jobs() const noexcept override { return jobs_.total(); }
  std::size_t Format(std::uint64_t job, unsigned formatter, char* out) override;
  void CheckJob(std::uint64_t job) override;
  void CheckBeforeWrite() override { input_.CheckUnchanged(); }
  std::uint64_t ValuesThrough(std::uint64_t job) const noexcept override;
  void Stop() noexcept override;

 private:
  struct BufferState {
    std::atomic<std::uint64_t> read{0};  // 1 + the band whose rows it holds
    std::atomic<std::uint64_t> free{0};  // 1 + the last band whose jobs are all formatted
    std::atomic<std::uint64_t> reads_done{0};
    std::atomic<std::uint64_t> jobs_done{0};
  };
  // A read of a band: rows [row, row + rows) of columns [column, column + columns), counted
  // within the band.
  struct Read {
    std::uint64_t row, rows, column, columns;
  };
  struct ReadShape {
    std::uint64_t rows, columns;
    bool whole_blocks;  // one read of the columns' blocks from the first row on
  };

  ReadShape ShapeOf(const Band& band) const noexcept;
  std::uint64_t ReadsIn(const Band& band) const noexcept;
  Read ReadOf(const Band& band, std::uint64_t index) const noexcept;
  JobPlan JobsOf(const Band& band) const noexcept;

  void ReaderLoop(unsigned reader) noexcept;
  void ReadPart(unsigned reader, std::uint64_t band, std::uint64_t index) noexcept;
  void BandRead(std::uint64_t band) noexcept;
  void BandFilled(std::uint64_t band) noexcept;
  // Reads the band on this thread (no reader thread to be had).
  void ReadHere(std::uint64_t band);
  bool AwaitFree(std::uint64_t band) noexcept;
  bool AwaitRead(std::uint64_t band);
  void Changed() noexcept;
  bool Failed(std::uint64_t band) const noexcept {
    return first_failed_.load(std::memory_order_acquire) <= band;
  }

  InputReadInParts& input_;
  const BandPlan plan_;
  const unsigned buffer_count_;
  const std::uint64_t buffer_words_;
  const FieldRoutines routines_;
  const std::uint64_t job_values_;
  MemoryHold* hold_;
  CountsPerBand jobs_;
  CountsPerBand reads_;
  std::vector<Block<std::int32_t>> buffers_;
  std::unique_ptr<BufferState[]> states_;
  std::vector<Block<unsigned char>> staging_;  // each reader's, and the formatters' last
  std::atomic<std::uint64_t> next_read_{0};
  std::atomic<std::uint64_t> bands_read_{0};
  std::atomic<std::uint32_t> changes_{0};  // changes with every band read or freed, and the stop
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> first_failed_{UINT64_MAX};
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::mutex read_here_mutex_;
  unsigned reader_count_ = 0;
  std::atomic<bool> readers_started_{false};
  std::vector<std::thread> readers_;  // last: started after everything they use, joined first
};

}  // namespace qlx
