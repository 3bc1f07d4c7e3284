// The bands of an input: the readers that fill them in row order, and the formatters that make
// their jobs' text.
#include "bands.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "failures.h"
#include "platform.h"
#include "threads.h"

namespace qlx {
namespace {

// Pieces of a band are at most this many rows, so that narrow files give each reader many.
constexpr std::uint64_t kReadRows = 8192;
// Where the rows of other bands that lie between a band's pieces of two columns take no more
// than this, the columns' blocks are read whole, in one read: a read costs about as much as
// copying that many bytes.
constexpr std::uint64_t kMostSkippedBytes = 2048;
// Words of a band's row that fill a cache line.
constexpr std::uint64_t kLineWords = 16;
// A band of one column is its file's words in order: read straight into the band, this many a
// read.
constexpr std::uint64_t kStraightReadWords = 256 * 1024;

}  // namespace

CountsPerBand::CountsPerBand(const SpanPlan& plan, std::uint64_t each, std::uint64_t last) noexcept
    : plan_(plan), each_(each), last_(last), per_series_((plan.per_series() - 1) * each + last) {}

std::uint64_t CountsPerBand::total() const noexcept {
  return plan_.spans() / plan_.per_series() * per_series_;
}

std::uint64_t CountsPerBand::in(std::uint64_t band) const noexcept {
  return plan_.last_of_series(band) ? last_ : each_;
}

CountsPerBand::Place CountsPerBand::Locate(std::uint64_t item) const noexcept {
  const std::uint64_t series = item / per_series_, rest = item % per_series_;
  const std::uint64_t before_last = (plan_.per_series() - 1) * each_;
  if (rest < before_last) return {series * plan_.per_series() + rest / each_, rest % each_};
  return {series * plan_.per_series() + plan_.per_series() - 1, rest - before_last};
}

BandJobs::BandJobs(InputReadInParts& input, const SpanPlan& plan, unsigned buffers,
                   std::uint64_t job_values, const FieldRoutines& routines, unsigned readers)
    : input_(input),
      held_(input.held()),
      plan_(plan),
      buffer_count_(held_ != nullptr ? std::max(buffers, 1u)
                                     : static_cast<unsigned>(
                                           std::clamp<std::uint64_t>(buffers, 1, plan.spans()))),
      buffer_words_(plan[0].row_count * plan[0].column_count),
      routines_(routines),
      job_values_(job_values),
      jobs_(plan_, JobsOf(plan_[0]).spans(), JobsOf(plan_[plan_.per_series() - 1]).spans()),
      reads_(plan_, ReadsIn(plan_[0]), ReadsIn(plan_[plan_.per_series() - 1])),
      states_(std::make_unique<BufferState[]>(buffer_count_)) {
  for (unsigned i = 0; i < buffer_count_; ++i) {
    buffers_.push_back(AllocateBlockOf<std::int32_t>(buffer_words_ + kFieldGroup));
    // The formatters read up to a group past the last value they format.
    std::memset(buffers_.back().get() + buffer_words_, 0, kFieldGroup * sizeof(std::int32_t));
  }
  if (held_ != nullptr) return;  // placed from memory by the formatters: no reader
  reader_count_ = std::min(readers, input.readers());
  staging_ = AllocateBlockOf<unsigned char>(std::max(reader_count_, 1u) * kReaderBytes);
}

void BandJobs::StartReaders() {
  readers_.resize(reader_count_);
  if (reader_count_ > 0) readers_[0] = ThreadOrNone([this] { Reader(0); });
  readers_started_.store(true, std::memory_order_release);
  Changed();  // formatters that wait for a band read it themselves where no reader started
}

// Each reader starts the next two of a tree before it reads, and joins them once it is done:
// a thread takes the one that starts it a tenth of a millisecond or more, and sixteen started
// one after another kept the last from reading for milliseconds. A reader that does not start
// has its share of the buffers touched by the one that would have started it.
void BandJobs::Reader(unsigned reader) noexcept {
  const unsigned children[] = {2 * reader + 1, 2 * reader + 2};
  for (const unsigned child : children) {
    if (child >= reader_count_) continue;
    readers_[child] = ThreadOrNone([this, child] { Reader(child); });
    if (!readers_[child].joinable()) TouchShares(child);
  }
  TouchShare(reader);
  AwaitTouched();
  ReaderLoop(reader);
  for (const unsigned child : children) {
    if (child < reader_count_ && readers_[child].joinable()) readers_[child].join();
  }
}

void BandJobs::ReleaseOnceFilled(MemoryHold& hold) noexcept {
  hold_.store(&hold);
  if (bands_read_.load() >= buffer_count_) hold.Release();
}

BandJobs::~BandJobs() {
  Stop();
  if (!readers_.empty() && readers_[0].joinable()) readers_[0].join();
}

void BandJobs::Stop() noexcept {
  stopped_.store(true);
  Changed();
}

// A thread waits only after it says so, and a change wakes only when one does: a wake is a
// system call, which the formatter of a band that is read on its own thread need not make.
void BandJobs::Wait(std::uint32_t seen) noexcept {
  waiting_.fetch_add(1);
  platform::WaitWhile(changes_, seen);
  waiting_.fetch_sub(1);
}

void BandJobs::Changed() noexcept {
  changes_.fetch_add(1);
  if (waiting_.load() > 0) platform::WakeAll(changes_);
}

// The reads of a band of wide rows place whole cache lines of each row: two reads that each
// wrote half of a line took it from memory twice.
BandJobs::ReadShape BandJobs::ShapeOf(const Span& band) const noexcept {
  if (band.column_count == 1) {
    return {std::min(band.row_count, kStraightReadWords), 1, ReadKind::kStraight};
  }
  const std::uint64_t rows = plan_.rows();
  // Whole blocks, where they give whole cache lines of the band's rows, or all of its columns.
  if (4 * (rows - band.row_count) <= kMostSkippedBytes && rows <= kStagingWords) {
    std::uint64_t columns =
        std::min(band.column_count, 1 + (kStagingWords - band.row_count) / rows);
    if (columns >= kLineWords && columns < band.column_count) {
      columns = columns / kLineWords * kLineWords;
    }
    if (columns >= std::min(kLineWords, band.column_count)) {
      return {band.row_count, columns, ReadKind::kWholeBlocks};
    }
  }
  std::uint64_t read_rows = std::min(band.row_count, kReadRows);
  if (band.column_count >= kLineWords) read_rows = std::min(read_rows, kStagingWords / kLineWords);
  std::uint64_t columns = std::max<std::uint64_t>(1, kStagingWords / read_rows);
  if (columns >= kLineWords) {
    columns = columns / kLineWords * kLineWords;
  } else if (columns >= kFieldGroup) {
    columns = columns / kFieldGroup * kFieldGroup;
  }
  return {read_rows, std::min(columns, band.column_count), ReadKind::kPieces};
}

std::uint64_t BandJobs::ReadsIn(const Span& band) const noexcept {
  const ReadShape shape = ShapeOf(band);
  return (band.row_count + shape.rows - 1) / shape.rows *
         ((band.column_count + shape.columns - 1) / shape.columns);
}

BandJobs::Read BandJobs::ReadOf(const Span& band, std::uint64_t index) const noexcept {
  const ReadShape shape = ShapeOf(band);
  const std::uint64_t across = (band.column_count + shape.columns - 1) / shape.columns;
  const std::uint64_t row = index / across * shape.rows, column = index % across * shape.columns;
  return {row, std::min(shape.rows, band.row_count - row), column,
          std::min(shape.columns, band.column_count - column)};
}

SpanPlan BandJobs::JobsOf(const Span& band) const noexcept {
  return SpanPlan(band.row_count, band.column_count, job_values_);
}

std::uint64_t BandJobs::OffsetOf(const Span& band, const Read& read) const noexcept {
  return 4 * ((band.first_column + read.column) * plan_.rows() + band.first_row + read.row);
}

// Readers take the reads of every band in turn, each read as it comes, and wait only for a
// band's buffer to be formatted before they read the next band into it.
void BandJobs::ReaderLoop(unsigned reader) noexcept {
  while (!stopped_.load(std::memory_order_relaxed)) {
    const std::uint64_t item = next_read_.fetch_add(1);
    if (item >= reads_.total()) return;
    const CountsPerBand::Place place = reads_.Locate(item);
    if (FailedBefore(place.band) || !AwaitFree(place.band)) return;
    ReadPart(reader, place.band, place.index);
    BandRead(place.band);
  }
}

// Touches the reader's share of every buffer, a word a page, before any reader reads: fresh
// memory is made on its first touch, and reads that each touch pages across a band of wide rows
// made the readers wait on each other's faults.
void BandJobs::TouchShare(unsigned reader) noexcept {
  constexpr std::uint64_t kPageWords = 4096 / sizeof(std::int32_t);
  const std::uint64_t words = buffer_words_ + kFieldGroup;
  const std::uint64_t share = (words / reader_count_ + kPageWords) / kPageWords * kPageWords;
  for (Block<std::int32_t>& buffer : buffers_) {
    volatile std::int32_t* const page = buffer.get();
    for (std::uint64_t word = reader * share; word < std::min(words, (reader + 1) * share);
         word += kPageWords) {
      page[word] = 0;
    }
  }
  if (shares_touched_.fetch_add(1) + 1 == reader_count_) Changed();
}

// The shares of a reader and of those it would start.
void BandJobs::TouchShares(unsigned reader) noexcept {
  if (reader >= reader_count_) return;
  TouchShare(reader);
  TouchShares(2 * reader + 1);
  TouchShares(2 * reader + 2);
}

void BandJobs::AwaitTouched() noexcept {
  for (;;) {
    const std::uint32_t seen = changes_.load();
    if (shares_touched_.load() >= reader_count_ || stopped_.load()) return;
    Wait(seen);
  }
}

// Reads one read of the band into its reader's staging buffer, column by column, and places it
// in the band's row order (or places it straight from memory, or reads it straight into the
// band). A failure is kept for the band, for the writer to raise; the reads of the band that
// start after a failed one in the file are left, since theirs would not be the first.
void BandJobs::ReadPart(unsigned reader, std::uint64_t band_index, std::uint64_t index) noexcept {
  const Span band = plan_[band_index];
  const ReadShape shape = ShapeOf(band);
  const Read read = ReadOf(band, index);
  std::int32_t* const out = Buffer(band_index) + read.row * band.column_count + read.column;
  const std::uint64_t rows = plan_.rows();
  std::uint64_t offset = OffsetOf(band, read);
  if (AfterFailure(band_index, offset)) return;
  // A formatter reads a band only where no reader runs: the first reader's buffer is its own.
  unsigned char* staging = staging_.get() + (reader < reader_count_ ? reader : 0) * kReaderBytes;
  const unsigned handle = reader < input_.readers() ? reader : 0;
  const std::uint64_t stride = shape.kind == ReadKind::kWholeBlocks ? rows : read.rows;
  try {
    switch (shape.kind) {
      case ReadKind::kStraight: {
        auto* words = reinterpret_cast<unsigned char*>(out);
        input_.Read(handle, words, 4 * read.rows, offset);
        if constexpr (std::endian::native == std::endian::big) {
          for (std::uint64_t i = 0; i < read.rows; ++i) out[i] = LoadWord(words + 4 * i);
        }
        return;
      }
      case ReadKind::kWholeBlocks:
        input_.Read(handle, staging, 4 * ((read.columns - 1) * rows + read.rows), offset);
        break;
      default:
        for (std::uint64_t column = 0; column < read.columns; ++column, offset += 4 * rows) {
          input_.Read(handle, staging + 4 * column * stride, 4 * read.rows, offset);
        }
        break;
    }
  } catch (...) {
    {
      const std::lock_guard lock(failure_mutex_);
      const std::uint64_t first = first_failed_.load();
      if (band_index < first || (band_index == first && offset < failed_offset_)) {
        failure_ = std::current_exception();
        failed_offset_ = offset;
        first_failed_.store(band_index, std::memory_order_release);
      }
    }
    Changed();  // readers waiting for the buffers of the bands after it, which are never read
    return;
  }
  PlaceInRowOrder(staging, 4 * stride, read.rows, read.columns, out, band.column_count,
                  routines_.transpose);
}

bool BandJobs::AfterFailure(std::uint64_t band, std::uint64_t offset) noexcept {
  if (first_failed_.load(std::memory_order_acquire) > band) return false;
  const std::lock_guard lock(failure_mutex_);
  const std::uint64_t failed = first_failed_.load();
  return failed < band || (failed == band && offset > failed_offset_);
}

// One more read of the band has ended: once the last of them has, the band is ready to format
// (or failed, with the first failure among its reads). Once every buffer has been filled, the
// memory the run takes is touched and the hold let go.
void BandJobs::BandRead(std::uint64_t band) noexcept {
  BufferState& state = StateOf(band);
  if (state.reads_done.fetch_add(1) + 1 < reads_.in(band)) return;
  state.reads_done.store(0);
  state.read.store(band + 1, std::memory_order_release);
  if (bands_read_.fetch_add(1) + 1 == buffer_count_) {
    if (MemoryHold* const hold = hold_.load()) hold->Release();
  }
  Changed();
}

void BandJobs::ReadHere(std::uint64_t band) {
  const std::lock_guard lock(read_here_mutex_);
  // Every band before it first: the threads that wait for them wait for this lock.
  for (std::uint64_t next = bands_read_.load(); next <= band; ++next) {
    if (FailedBefore(next) || !AwaitFree(next)) return;
    for (std::uint64_t i = 0; i < reads_.in(next); ++i) {
      ReadPart(UINT32_MAX, next, i);
      BandRead(next);
    }
  }
}

bool BandJobs::AwaitFree(std::uint64_t band) noexcept {
  if (band < buffer_count_) return true;
  const BufferState& state = StateOf(band);
  for (;;) {
    const std::uint32_t seen = changes_.load();
    if (state.free.load(std::memory_order_acquire) >= band - buffer_count_ + 1) return true;
    if (stopped_.load() || FailedBefore(band)) return false;
    Wait(seen);
  }
}

// True once the band is read; false when it failed, a band before it failed, or the run stops.
bool BandJobs::AwaitRead(std::uint64_t band) {
  const BufferState& state = StateOf(band);
  for (;;) {
    const std::uint32_t seen = changes_.load();
    if (FailedBefore(band) || stopped_.load()) return false;
    if (state.read.load(std::memory_order_acquire) >= band + 1) return !Failed(band);
    if (readers_started_.load(std::memory_order_acquire) &&
        (readers_.empty() || !readers_[0].joinable())) {
      ReadHere(band);
      continue;
    }
    Wait(seen);
  }
}

void BandJobs::AwaitFirstBand() {
  if (!AwaitRead(0)) CheckJob(0);
}

std::uint64_t BandJobs::ValuesThrough(std::uint64_t job) const noexcept {
  if (held_ != nullptr) {
    const Span band = plan_[job];
    return band.first_row * plan_.columns() + band.first_column +
           band.row_count * band.column_count;
  }
  const CountsPerBand::Place place = jobs_.Locate(job);
  const Span band = plan_[place.band];
  const Span span = JobsOf(band)[place.index];
  return (band.first_row + span.first_row) * plan_.columns() + band.first_column +
         span.first_column + span.row_count * span.column_count;
}

void BandJobs::Format(std::uint64_t job, unsigned formatter, TextOutput& output) {
  if (held_ != nullptr) {
    const Span band = plan_[job];
    std::int32_t* const tile = buffers_[formatter].get();
    const std::uint64_t count = band.row_count * band.column_count;
    assert(count <= job_values_);  // the room a job's output has
    PlaceInRowOrder(held_ + 4 * (band.first_column * plan_.rows() + band.first_row),
                    4 * plan_.rows(), band.row_count, band.column_count, tile, band.column_count,
                    routines_.transpose);
    std::uint64_t column = band.first_column;
    FormatValues(routines_, tile, count, plan_.columns(), column, output);
    return;
  }
  const CountsPerBand::Place place = jobs_.Locate(job);
  const Span band = plan_[place.band];
  if (AwaitRead(place.band)) {
    const Span span = JobsOf(band)[place.index];
    const std::int32_t* values =
        Buffer(place.band) + span.first_row * band.column_count + span.first_column;
    const std::uint64_t count = span.row_count * span.column_count;
    assert(count <= job_values_);  // the room a job's output has
    std::uint64_t column = band.first_column + span.first_column;
    FormatValues(routines_, values, count, plan_.columns(), column, output);
  }
  // The last job of a band formatted frees its buffer for the band after the ones read ahead.
  BufferState& state = StateOf(place.band);
  if (state.jobs_done.fetch_add(1) + 1 == jobs_.in(place.band)) {
    state.jobs_done.store(0);
    state.free.store(place.band + 1, std::memory_order_release);
    Changed();
  }
}

void BandJobs::CheckJob(std::uint64_t job) {
  if (!Failed(jobs_.Locate(job).band)) return;
  const std::lock_guard lock(failure_mutex_);
  std::rethrow_exception(failure_);
}

}  // namespace qlx
