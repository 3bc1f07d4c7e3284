// The bands of an input: its rows read into memory in row order a band at a time, by the
// threads that read them, and the jobs of their text.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "block.h"
#include "fields.h"
#include "memory_budget.h"
#include "read_in_parts.h"
#include "spans.h"
#include "text_output.h"
#include "threaded_writer.h"

namespace qlx {

// What a reader reads at a time into its buffer, and turns into row order in its band: a few
// columns' pieces of the band, which stay in its cache until they are placed.
inline constexpr std::uint64_t kStagingWords = kReaderBytes / sizeof(std::int32_t);

// Things counted band by band (jobs, reads), as many in each band but the last of its series:
// their numbers from 0 across all bands, and where each lies.
class CountsPerBand {
 public:
  CountsPerBand(const SpanPlan& plan, std::uint64_t each, std::uint64_t last) noexcept;

  std::uint64_t total() const noexcept;
  std::uint64_t in(std::uint64_t band) const noexcept;
  struct Place {
    std::uint64_t band, index;
  };
  Place Locate(std::uint64_t item) const noexcept;

 private:
  const SpanPlan& plan_;
  std::uint64_t each_, last_, per_series_;
};

// The jobs of an input's rows, cut into the bands of a plan. Read from its file, readers read
// each band into a buffer of its own, in row order, the pieces of its columns placed as they
// come, while the formatters make the text of the bands before it: as many bands are read ahead
// as there are buffers beyond the one being formatted. A band's buffer is read again once all
// of its jobs are formatted. Where no reader runs, the formatter that comes to a band reads it.
// A failed read fails its band, with the failure first in the file's order among its reads, and
// every band after it. Held in memory, each band is one job, which the formatter that makes it
// places in row order in a buffer of its own, straight from the column blocks.
class BandJobs final : public TextJobs {
 public:
  // Allocates the buffers (buffers of plan's largest band: one for each formatter where the
  // input is held in memory) and those of up to `readers` readers; each job formats at most
  // job_values values (held in memory, a band's).
  BandJobs(InputReadInParts& input, const SpanPlan& plan, unsigned buffers,
           std::uint64_t job_values, const FieldRoutines& routines, unsigned readers);
  BandJobs(const BandJobs&) = delete;
  BandJobs& operator=(const BandJobs&) = delete;
  ~BandJobs();

  // Starts the reader threads, once every allocation of the rows is made (a thread's stack
  // takes address space too); with none to be had, a formatter that waits for a band reads it.
  void StartReaders();
  // Lets go of hold once every buffer has been filled (at once, where they have been).
  void ReleaseOnceFilled(MemoryHold& hold) noexcept;
  // Waits until the first band is read, and raises the failure of a read that failed it: for
  // an input read whole as one band, before the CSV is touched.
  void AwaitFirstBand();

  std::uint64_t jobs() const noexcept override { return jobs_.total(); }
  void Format(std::uint64_t job, unsigned formatter, TextOutput& output) override;
  void CheckJob(std::uint64_t job) override;
  void CheckBeforeWrite() override { input_.CheckUnchanged(); }
  std::uint64_t ValuesThrough(std::uint64_t job) const noexcept override;
  void Stop() noexcept override;

 private:
  struct BufferState {
    std::atomic<std::uint64_t> read{0};  // 1 + the band whose reads have all ended
    std::atomic<std::uint64_t> free{0};  // 1 + the last band whose jobs are all formatted
    std::atomic<std::uint64_t> reads_done{0};
    std::atomic<std::uint64_t> jobs_done{0};
  };
  // A read of a band: rows [row, row + rows) of columns [column, column + columns), counted
  // within the band.
  struct Read {
    std::uint64_t row, rows, column, columns;
  };
  enum class ReadKind {
    kPieces,       // a piece of each column, read into a staging buffer and placed
    kWholeBlocks,  // the columns' blocks from the band's first row on, in one read
    kStraight,     // a band of one column, read straight into its buffer
  };
  struct ReadShape {
    std::uint64_t rows, columns;
    ReadKind kind;
  };

  // The buffer that holds the band, and its state.
  std::int32_t* Buffer(std::uint64_t band) const noexcept {
    return buffers_[static_cast<std::size_t>(band % buffer_count_)].get();
  }
  BufferState& StateOf(std::uint64_t band) const noexcept {
    return states_[static_cast<std::size_t>(band % buffer_count_)];
  }
  ReadShape ShapeOf(const Span& band) const noexcept;
  std::uint64_t ReadsIn(const Span& band) const noexcept;
  Read ReadOf(const Span& band, std::uint64_t index) const noexcept;
  SpanPlan JobsOf(const Span& band) const noexcept;
  // Where the read starts in the file.
  std::uint64_t OffsetOf(const Span& band, const Read& read) const noexcept;

  void Reader(unsigned reader) noexcept;
  void ReaderLoop(unsigned reader) noexcept;
  void TouchShare(unsigned reader) noexcept;
  void TouchShares(unsigned reader) noexcept;
  void AwaitTouched() noexcept;
  // Reads the band's read, unless a read of the band before it in the file has failed.
  void ReadPart(unsigned reader, std::uint64_t band, std::uint64_t index) noexcept;
  // True when a read of the band that starts at offset could not be its first failure.
  bool AfterFailure(std::uint64_t band, std::uint64_t offset) noexcept;
  void BandRead(std::uint64_t band) noexcept;
  // Reads the band on this thread (no reader thread to be had).
  void ReadHere(std::uint64_t band);
  bool AwaitFree(std::uint64_t band) noexcept;
  bool AwaitRead(std::uint64_t band);
  void Wait(std::uint32_t seen) noexcept;
  void Changed() noexcept;
  bool FailedBefore(std::uint64_t band) const noexcept {
    return first_failed_.load(std::memory_order_acquire) < band;
  }
  bool Failed(std::uint64_t band) const noexcept {
    return first_failed_.load(std::memory_order_acquire) <= band;
  }

  InputReadInParts& input_;
  const unsigned char* const held_;
  const SpanPlan plan_;
  const unsigned buffer_count_;
  const std::uint64_t buffer_words_;
  const FieldRoutines routines_;
  const std::uint64_t job_values_;
  std::atomic<MemoryHold*> hold_{nullptr};
  CountsPerBand jobs_;
  CountsPerBand reads_;
  std::vector<Block<std::int32_t>> buffers_;
  std::unique_ptr<BufferState[]> states_;
  // Each reader's buffer in one block, whose pages each reader touches first in its own
  // thread; a formatter that reads a band where no reader runs takes the first reader's.
  Block<unsigned char> staging_;
  std::atomic<std::uint64_t> next_read_{0};
  std::atomic<unsigned> shares_touched_{0};
  std::atomic<std::uint64_t> bands_read_{0};
  std::atomic<std::uint32_t> changes_{0};  // changes with every band read or freed, and the stop
  std::atomic<std::uint32_t> waiting_{0};  // threads waiting on changes_, which only they need
  std::atomic<bool> stopped_{false};
  // The first failed read in the order the text is written: its band, and its place in the
  // file within the band.
  std::atomic<std::uint64_t> first_failed_{UINT64_MAX};
  std::uint64_t failed_offset_ = UINT64_MAX;  // under failure_mutex_, as failure_ is
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
  std::mutex read_here_mutex_;
  unsigned reader_count_ = 0;
  std::atomic<bool> readers_started_{false};
  // Each reader's thread, started and joined by the one before it in a tree (the first by
  // StartReaders and the destructor); last: started after everything they use, joined first.
  std::vector<std::thread> readers_;
};

}  // namespace qlx
