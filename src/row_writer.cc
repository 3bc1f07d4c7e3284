// The plan of a run's rows: their bands, and who formats and writes their text (the writer
// alone, or workers ahead of it).
#include "row_writer.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "bands.h"
#include "block.h"
#include "failures.h"
#include "progress.h"
#include "spans.h"
#include "text_output.h"
#include "threaded_writer.h"

namespace qlx {

// Rows made ready to write: every large allocation made, threads started where they are used.
struct RowWriter::Prepared {
  virtual ~Prepared() = default;
  virtual void Write(platform::Handle csv) = 0;
};

namespace {

// Words an input held in memory is placed in row order at a time, for the writer's thread
// alone: a band that stays in the processor's second-level cache or, for wide rows, a band of
// kWideBandRows rows, so that each column gives that many words at a time.
constexpr std::uint64_t kHeldBandWords = 16 * 1024;
constexpr std::uint64_t kWideBandRows = 16;
constexpr std::uint64_t kMostHeldBandWords = 1024 * 1024;

// The writer alone, of an input held in memory: each band placed in row order, then formatted
// into the output buffer, written out as it fills.
class RowsHere final : public RowWriter::Prepared {
 public:
  RowsHere(InputReadInParts& input, const SpanPlan& plan, const FieldRoutines& routines)
      : jobs_(input, plan, 1, plan[0].row_count * plan[0].column_count, routines, 0),
        output_(TextBound(plan.rows(), plan.columns())) {}

  void Write(platform::Handle csv) override {
    output_.Begin(csv);
    for (std::uint64_t job = 0; job < jobs_.jobs(); ++job) {
      jobs_.Format(job, 0, output_);
      CountValuesWritten(jobs_.ValuesThrough(job));  // in the buffer, at least
    }
    output_.Flush();
  }

 private:
  BandJobs jobs_;
  CsvOutput output_;
};

// The bands' jobs and the threaded writer that writes them: every allocation made, then the
// readers started, then the slots touched while they read and the workers started.
class ThreadedRows final : public RowWriter::Prepared {
 public:
  ThreadedRows(unsigned workers, std::size_t slot_bytes, InputReadInParts& input,
               const SpanPlan& plan, unsigned buffers, const FieldRoutines& routines,
               unsigned readers, MemoryHold* hold)
      : jobs_(input, plan, buffers, JobValues(slot_bytes), routines, readers),
        writer_(jobs_, workers, slot_bytes) {
    jobs_.StartReaders();
    writer_.Start();
    // The hold goes once the slots (just touched) and every band buffer are.
    if (hold != nullptr) jobs_.ReleaseOnceFilled(*hold);
  }

  // The first band read before the CSV is touched: an input read whole.
  void ReadFirstBand() { jobs_.AwaitFirstBand(); }
  void Write(platform::Handle csv) override { writer_.WriteAll(csv); }

 private:
  BandJobs jobs_;
  ThreadedWriter writer_;  // after the jobs: stopped and joined before they go
};

// Reads of 64 words at a few places across the input, for the slots' size. A read that fails
// fails the run, unless the input is read whole: its bands then meet the failure in the file's
// order, and a spot that cannot be read is left out.
std::vector<std::int32_t> SampleInput(InputReadInParts& input, std::uint64_t values,
                                      bool read_whole) {
  constexpr std::uint64_t kSpots = 16, kWordsASpot = 64;
  std::vector<std::int32_t> sample;
  const std::uint64_t spots = std::min(kSpots, values);
  unsigned char words[4 * kWordsASpot];
  for (std::uint64_t spot = 0; spot < spots; ++spot) {
    const std::uint64_t first = spot * (values / spots);
    const std::uint64_t count = std::min(kWordsASpot, values - first);
    try {
      input.Read(0, words, 4 * count, 4 * first);
    } catch (const EInOutError&) {
      if (!read_whole) throw;
      continue;
    }
    for (std::uint64_t i = 0; i < count; ++i) sample.push_back(LoadWord(words + 4 * i));
  }
  return sample;
}

// Reads the input's bytes from offset to its end, which no band holds, so that an input read
// whole is read to its end as one read of the file would read it: a file that ends early, or
// fails there, fails the run before the CSV is touched.
void ReadRest(InputReadInParts& input, std::uint64_t offset, std::uint64_t input_size) {
  if (offset >= input_size) return;
  const Block<unsigned char> chunk =
      AllocateBlockOf<unsigned char>(std::min(kReaderBytes, input_size - offset));
  for (; offset < input_size; offset += kReaderBytes) {
    input.Read(0, chunk.get(), std::min(kReaderBytes, input_size - offset), offset);
  }
}

// The slots' share of what reading in parts may take.
std::size_t InPartsSlotMemory(std::uint64_t in_parts_bytes, unsigned workers) noexcept {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(MostSlotMemory(workers), in_parts_bytes / 4));
}

std::uint64_t InPartsBytes(const RowWriterSettings& settings) noexcept {
  return settings.in_parts_bytes != 0 ? settings.in_parts_bytes : kMostInParts;
}

// The rows and columns of an input of input_size bytes in rows of column_count columns.
struct Shape {
  std::uint64_t rows, columns;
};
// None where there is no row to write: no column, a negative count, or more columns than the
// input has words.
std::optional<Shape> ShapeOf(std::uint64_t input_size, std::int32_t column_count) noexcept {
  const std::int64_t record_width = 4 * std::int64_t{column_count};
  if (record_width == 0) return std::nullopt;
  const std::int64_t row_count = static_cast<std::int64_t>(input_size) / record_width;
  if (row_count <= 0) return std::nullopt;
  return Shape{static_cast<std::uint64_t>(row_count), static_cast<std::uint64_t>(column_count)};
}

}  // namespace

RowWriter::RowWriter(InputReadInParts& input, std::uint64_t input_size,
                     std::optional<std::int32_t> column_count, bool in_parts,
                     const RowWriterSettings& settings, MemoryHold* hold)
    : column_count_(column_count) {
  const std::optional<Shape> shape =
      column_count ? ShapeOf(input_size, *column_count) : std::nullopt;
  const bool read_now = !in_parts && input.held() == nullptr;
  if (!shape) {
    if (read_now) ReadRest(input, 0, input_size);
    return;
  }
  const std::uint64_t rows = shape->rows, columns = shape->columns, values = rows * columns;
  const FieldRoutines routines =
      settings.routines != nullptr ? *settings.routines : BestFieldRoutines();
  const unsigned workers = settings.workers;
  const std::uint64_t asked_band_words =
      settings.band_bytes != 0 ? std::max<std::uint64_t>(settings.band_bytes / 4, kFieldGroup) : 0;
  if (input.held() != nullptr && workers == 0) {
    const std::uint64_t band_words =
        asked_band_words != 0
            ? asked_band_words
            : std::clamp(columns * kWideBandRows, kHeldBandWords, kMostHeldBandWords);
    prepared_ = std::make_unique<RowsHere>(input, SpanPlan(rows, columns, band_words), routines);
    return;
  }
  std::size_t slot_bytes =
      SlotBytes(SampleInput(input, values, read_now), values, columns, settings.slot_bytes);
  if (input.held() != nullptr) {
    // Each job a band, placed by its formatter in a buffer of its own.
    const std::uint64_t job_values = JobValues(slot_bytes);
    const std::uint64_t band_words =
        asked_band_words != 0 ? std::min(asked_band_words, job_values) : job_values;
    prepared_ = std::make_unique<ThreadedRows>(workers, slot_bytes, input,
                                               SpanPlan(rows, columns, band_words), workers + 1,
                                               routines, 0, nullptr);
    return;
  }
  if (read_now) {
    auto rows_read =
        std::make_unique<ThreadedRows>(workers, slot_bytes, input, SpanPlan(rows, columns, values),
                                       1, routines, settings.readers, nullptr);
    rows_read->ReadFirstBand();
    prepared_ = std::move(rows_read);
    ReadRest(input, 4 * values, input_size);
    return;
  }
  const std::uint64_t in_parts_bytes = InPartsBytes(settings);
  const std::size_t slot_memory = InPartsSlotMemory(in_parts_bytes, workers);
  if (settings.slot_bytes == 0) {
    const std::size_t share =
        slot_memory / static_cast<std::size_t>(SlotCount(workers, UINT64_MAX));
    slot_bytes = SlotBytes({}, values, columns, std::min(slot_bytes, share));
  }
  const unsigned buffers = std::max(settings.band_buffers, 1u);
  // What the run takes beside the bands (address space too, where that is limited).
  const std::uint64_t fixed = BesideBands(slot_memory, settings.readers, workers, buffers);
  const std::uint64_t band_bytes =
      settings.band_bytes != 0
          ? settings.band_bytes
          : std::max(kLeastBandBytes,
                     (in_parts_bytes > fixed ? in_parts_bytes - fixed : 0) / buffers);
  // A band's buffer holds a group more than its words; a band of a group at the least.
  const SpanPlan plan(rows, columns,
                      std::max<std::uint64_t>(band_bytes / 4, 2 * kFieldGroup) - kFieldGroup);
  prepared_ = std::make_unique<ThreadedRows>(workers, slot_bytes, input, plan, buffers, routines,
                                             settings.readers, hold);
}

RowWriter::~RowWriter() = default;

void RowWriter::Write(platform::Handle csv) {
  if (column_count_ == 0) RaiseDivByZero();
  if (prepared_ != nullptr) prepared_->Write(csv);
  prepared_.reset();
}

namespace detail {

void WriteRows(InputReadInParts& input, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, bool in_parts, const RowWriterSettings& settings) {
  RowWriter(input, input_size, column_count, in_parts, settings).Write(csv);
}

}  // namespace detail

}  // namespace qlx
