// The bands of an input read in parts: their plan, the readers that fill them in row order,
// and the formatters that make their jobs' text.
#include "bands.h"

#include <algorithm>
#include <cstring>

#include "failures.h"
#include "platform.h"
#include "text_output.h"
#include "threads.h"

namespace qlx {
namespace {

// What a reader reads at a time, and turns into row order in its band: a few columns' pieces
// of the band, 64 KiB at most, so that they stay in its cache until they are placed.
constexpr std::uint64_t kStagingWords = 16 * 1024;
// Pieces of a band are at most this many rows, so that narrow files give each reader many.
constexpr std::uint64_t kReadRows = 2048;
// Where the rows of other bands that lie between a band's pieces of two columns take no more
// than this, the columns' blocks are read whole, in one read: a read costs about as much as
// copying that many bytes.
constexpr std::uint64_t kMostSkippedBytes = 2048;

}  // namespace

BandPlan::BandPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t band_words) noexcept
    : rows_(rows), columns_(columns) {
  band_words = std::max<std::uint64_t>(band_words, kFieldGroup);
  if (columns <= band_words) {
    band_rows_ = std::min(rows, band_words / columns);
    part_columns_ = columns;
    series_ = 1;
    per_series_ = (rows + band_rows_ - 1) / band_rows_;
  } else {
    band_rows_ = 1;
    part_columns_ = band_words / kFieldGroup * kFieldGroup;
    series_ = rows;
    per_series_ = (columns + part_columns_ - 1) / part_columns_;
  }
}

Band BandPlan::operator[](std::uint64_t band) const noexcept {
  if (part_columns_ == columns_) {
    const std::uint64_t first = band * band_rows_;
    return {first, std::min(band_rows_, rows_ - first), 0, columns_};
  }
  const std::uint64_t first = band % per_series_ * part_columns_;
  return {band / per_series_, 1, first, std::min(part_columns_, columns_ - first)};
}

CountsPerBand::CountsPerBand(const BandPlan& plan, std::uint64_t each, std::uint64_t last) noexcept
    : plan_(plan), each_(each), last_(last), per_series_((plan.per_series() - 1) * each + last) {}

std::uint64_t CountsPerBand::total() const noexcept {
  return plan_.bands() / plan_.per_series() * per_series_;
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

BandJobs::BandJobs(InputReadInParts& input, const BandPlan& plan, unsigned buffers,
                   std::size_t slot_bytes, const FieldRoutines& routines, unsigned readers,
                   MemoryHold* hold)
    : input_(input),
      plan_(plan),
      buffer_count_(static_cast<unsigned>(std::clamp<std::uint64_t>(buffers, 1, plan.bands()))),
      buffer_words_(plan[0].rows * plan[0].columns),
      routines_(routines),
      job_values_(JobValues(slot_bytes)),
      hold_(hold),
      jobs_(plan_, JobsOf(plan_[0]).jobs(), JobsOf(plan_[plan_.per_series() - 1]).jobs()),
      reads_(plan_, ReadsIn(plan_[0]), ReadsIn(plan_[plan_.per_series() - 1])),
      states_(std::make_unique<BufferState[]>(buffer_count_)) {
  for (unsigned i = 0; i < buffer_count_; ++i) {
    buffers_.push_back(AllocateBlockOf<std::int32_t>(buffer_words_ + kFieldGroup));
    // The formatters read up to a group past the last value they format.
    std::memset(buffers_.back().get() + buffer_words_, 0, kFieldGroup * sizeof(std::int32_t));
  }
  reader_count_ = std::min(readers, input.readers());
  for (unsigned i = 0; i <= reader_count_; ++i) {
    staging_.push_back(AllocateBlockOf<unsigned char>(4 * kStagingWords));
  }
}

void BandJobs::StartReaders() {
  readers_.reserve(reader_count_);
  for (unsigned i = 0; i < reader_count_; ++i) {
    std::thread reader = ThreadOrNone([this, i] { ReaderLoop(i); });
    if (!reader.joinable()) break;
    readers_.push_back(std::move(reader));
  }
  readers_started_.store(true, std::memory_order_release);
  Changed();  // formatters that wait for a band read it themselves where no reader started
}

BandJobs::~BandJobs() {
  Stop();
  for (std::thread& reader : readers_) reader.join();
}

void BandJobs::Stop() noexcept {
  stopped_.store(true);
  Changed();
}

void BandJobs::Changed() noexcept {
  changes_.fetch_add(1);
  platform::WakeAll(changes_);
}

BandJobs::ReadShape BandJobs::ShapeOf(const Band& band) const noexcept {
  const std::uint64_t rows = plan_.rows();
  if (4 * (rows - band.rows) <= kMostSkippedBytes && rows <= kStagingWords) {
    return {band.rows, std::min(band.columns, 1 + (kStagingWords - band.rows) / rows), true};
  }
  const std::uint64_t read_rows = std::min(band.rows, kReadRows);
  std::uint64_t columns = std::max<std::uint64_t>(1, kStagingWords / read_rows);
  if (columns >= kFieldGroup) columns = columns / kFieldGroup * kFieldGroup;
  return {read_rows, std::min(columns, band.columns), false};
}

std::uint64_t BandJobs::ReadsIn(const Band& band) const noexcept {
  const ReadShape shape = ShapeOf(band);
  return (band.rows + shape.rows - 1) / shape.rows *
         ((band.columns + shape.columns - 1) / shape.columns);
}

BandJobs::Read BandJobs::ReadOf(const Band& band, std::uint64_t index) const noexcept {
  const ReadShape shape = ShapeOf(band);
  const std::uint64_t across = (band.columns + shape.columns - 1) / shape.columns;
  const std::uint64_t row = index / across * shape.rows, column = index % across * shape.columns;
  return {row, std::min(shape.rows, band.rows - row), column,
          std::min(shape.columns, band.columns - column)};
}

JobPlan BandJobs::JobsOf(const Band& band) const noexcept {
  return JobPlan(band.rows, band.columns, job_values_);
}

// Readers take the reads of every band in turn, each read as it comes, and wait only for a
// band's buffer to be formatted before they read the next band into it.
void BandJobs::ReaderLoop(unsigned reader) noexcept {
  while (!stopped_.load(std::memory_order_relaxed)) {
    const std::uint64_t item = next_read_.fetch_add(1);
    if (item >= reads_.total()) return;
    const CountsPerBand::Place place = reads_.Locate(item);
    if (Failed(place.band) || !AwaitFree(place.band)) return;
    ReadPart(reader, place.band, place.index);
    BandRead(place.band);
  }
}

// Reads one read of the band into its reader's staging buffer, column by column, and places it
// in the band's row order. A failure is kept for the band, for the writer to raise.
void BandJobs::ReadPart(unsigned reader, std::uint64_t band_index, std::uint64_t index) noexcept {
  const Band band = plan_[band_index];
  const ReadShape shape = ShapeOf(band);
  const Read read = ReadOf(band, index);
  unsigned char* staging = staging_[std::min<std::size_t>(reader, staging_.size() - 1)].get();
  const std::uint64_t rows = plan_.rows();
  const std::uint64_t first_column = band.first_column + read.column;
  const std::uint64_t first_row = band.first_row + read.row;
  const std::uint64_t stride = shape.whole_blocks ? rows : read.rows;
  const unsigned handle = reader < input_.readers() ? reader : 0;
  try {
    if (shape.whole_blocks) {
      input_.Read(handle, staging, 4 * ((read.columns - 1) * rows + read.rows),
                  4 * (first_column * rows + first_row));
    } else {
      for (std::uint64_t column = 0; column < read.columns; ++column) {
        input_.Read(handle, staging + 4 * column * stride, 4 * read.rows,
                    4 * ((first_column + column) * rows + first_row));
      }
    }
  } catch (...) {
    {
      const std::lock_guard lock(failure_mutex_);
      if (band_index < first_failed_.load()) {
        failure_ = std::current_exception();
        first_failed_.store(band_index, std::memory_order_release);
      }
    }
    Changed();  // those that wait for the band, which is never read
    return;
  }
  std::int32_t* const out =
      buffers_[band_index % buffer_count_].get() + read.row * band.columns + read.column;
  const std::uint64_t out_stride = band.columns;
  std::uint64_t row = 0;
  for (; row + 8 <= read.rows; row += 8) {
    std::uint64_t column = 0;
    for (; column + 8 <= read.columns; column += 8) {
      routines_.transpose(staging + 4 * (column * stride + row), 4 * stride,
                          out + row * out_stride + column, out_stride);
    }
    for (; column < read.columns; ++column) {
      for (std::uint64_t r = row; r < row + 8; ++r) {
        out[r * out_stride + column] = LoadWord(staging + 4 * (column * stride + r));
      }
    }
  }
  for (; row < read.rows; ++row) {
    for (std::uint64_t column = 0; column < read.columns; ++column) {
      out[row * out_stride + column] = LoadWord(staging + 4 * (column * stride + row));
    }
  }
}

// One more read of the band is done: the last of them makes the band ready to format.
void BandJobs::BandRead(std::uint64_t band) noexcept {
  BufferState& state = states_[band % buffer_count_];
  if (state.reads_done.fetch_add(1) + 1 < reads_.in(band)) return;
  state.reads_done.store(0);
  BandFilled(band);
}

// The band is in its buffer, ready to format; once every buffer has been filled, the memory
// the run takes is touched and the hold let go.
void BandJobs::BandFilled(std::uint64_t band) noexcept {
  states_[band % buffer_count_].read.store(band + 1, std::memory_order_release);
  if (bands_read_.fetch_add(1) + 1 == buffer_count_ && hold_ != nullptr) hold_->Release();
  Changed();
}

void BandJobs::ReadHere(std::uint64_t band) {
  const std::lock_guard lock(read_here_mutex_);
  // Every band before it first: the threads that wait for them wait for this lock.
  for (std::uint64_t next = bands_read_.load(); next <= band; ++next) {
    if (Failed(next) || !AwaitFree(next)) return;
    for (std::uint64_t i = 0; i < reads_.in(next); ++i) ReadPart(UINT32_MAX, next, i);
    BandFilled(next);
  }
}

bool BandJobs::AwaitFree(std::uint64_t band) noexcept {
  if (band < buffer_count_) return true;
  const BufferState& state = states_[band % buffer_count_];
  for (;;) {
    const std::uint32_t seen = changes_.load();
    if (state.free.load(std::memory_order_acquire) >= band - buffer_count_ + 1) return true;
    if (stopped_.load() || Failed(band)) return false;
    platform::WaitWhile(changes_, seen);
  }
}

bool BandJobs::AwaitRead(std::uint64_t band) {
  const BufferState& state = states_[band % buffer_count_];
  for (;;) {
    const std::uint32_t seen = changes_.load();
    if (Failed(band) || stopped_.load()) return false;
    if (state.read.load(std::memory_order_acquire) >= band + 1) return true;
    if (readers_started_.load(std::memory_order_acquire) && readers_.empty()) {
      ReadHere(band);
      continue;
    }
    platform::WaitWhile(changes_, seen);
  }
}

std::uint64_t BandJobs::ValuesThrough(std::uint64_t job) const noexcept {
  const CountsPerBand::Place place = jobs_.Locate(job);
  const Band band = plan_[place.band];
  const Span span = JobsOf(band)[place.index];
  return (band.first_row + span.first_row) * plan_.columns() + band.first_column +
         span.first_column + span.row_count * span.column_count;
}

std::size_t BandJobs::Format(std::uint64_t job, unsigned, char* out) {
  const CountsPerBand::Place place = jobs_.Locate(job);
  const Band band = plan_[place.band];
  char* end = out;
  if (AwaitRead(place.band)) {
    const Span span = JobsOf(band)[place.index];
    const std::int32_t* values = buffers_[place.band % buffer_count_].get() +
                                 span.first_row * band.columns + span.first_column;
    const std::uint64_t count = span.row_count * span.column_count;
    std::uint64_t column = band.first_column + span.first_column;
    for (std::uint64_t done = 0; done < count; done += kSegment) {
      const std::uint64_t length = std::min<std::uint64_t>(count - done, kSegment);
      end = routines_.format(values + done, length, plan_.columns(), column, end);
    }
  }
  // The last job of a band formatted frees its buffer for the band after the ones read ahead.
  BufferState& state = states_[place.band % buffer_count_];
  if (state.jobs_done.fetch_add(1) + 1 == jobs_.in(place.band)) {
    state.jobs_done.store(0);
    state.free.store(place.band + 1, std::memory_order_release);
    Changed();
  }
  return static_cast<std::size_t>(end - out);
}

void BandJobs::CheckJob(std::uint64_t job) {
  if (!Failed(jobs_.Locate(job).band)) return;
  const std::lock_guard lock(failure_mutex_);
  std::rethrow_exception(failure_);
}

}  // namespace qlx
