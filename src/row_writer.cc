// The ways of writing rows and the choice among them: an input held whole, on the writer's
// thread or with workers, and an input read in parts, in bands.
#include "row_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "bands.h"
#include "block.h"
#include "failures.h"
#include "progress.h"
#include "rows.h"
#include "text_output.h"
#include "threaded_writer.h"
#include "whole_input_jobs.h"

namespace qlx {

// Rows made ready to write: every large allocation made, threads started where they are used.
struct RowWriter::Prepared {
  virtual ~Prepared() = default;
  virtual void Write(platform::Handle csv) = 0;
};

namespace {

using detail::WritePath;

// One thread: tiles of rows formatted into the output buffer, written out as it fills.
class TiledRows final : public RowWriter::Prepared {
 public:
  TiledRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
            const FieldRoutines& routines)
      : layout_(rows, columns, kMaxTileWords),
        formatter_(data, layout_, routines),
        output_(TextBound(rows, columns)) {}

  void Write(platform::Handle csv) override {
    output_.Begin(csv);
    const std::uint64_t step = layout_.tile_rows == 0 ? 1 : layout_.tile_rows;
    for (std::uint64_t first_row = 0; first_row < layout_.rows; first_row += step) {
      const std::uint64_t row_count = std::min(layout_.rows - first_row, step);
      formatter_.Format({first_row, row_count, 0, layout_.columns}, output_);
      CountValuesWritten((first_row + row_count) * layout_.columns);  // in the buffer, at least
    }
    output_.Flush();
  }

 private:
  const TileLayout layout_;
  SpanFormatter formatter_;
  CsvOutput output_;
};

// Jobs and the threaded writer that writes them.
template <typename Jobs>
class ThreadedRows final : public RowWriter::Prepared {
 public:
  template <typename... JobArguments>
  ThreadedRows(unsigned workers, std::size_t slot_bytes, SlotMemory* memory,
               JobArguments&&... arguments)
      : jobs_(std::forward<JobArguments>(arguments)...),
        writer_(jobs_, workers, slot_bytes, memory) {
    // Threads last: their stacks take address space, which the allocations above come before.
    if constexpr (requires { jobs_.StartReaders(); }) jobs_.StartReaders();
  }

  void Write(platform::Handle csv) override { writer_.WriteAll(csv); }

 private:
  Jobs jobs_;
  ThreadedWriter writer_;  // after the jobs: stopped and joined before they go
};

// Reads of 64 words at a few places across the input, for the slots' size.
std::vector<std::int32_t> SampleInput(InputReadInParts& input, std::uint64_t values) {
  constexpr std::uint64_t kSpots = 16, kWordsASpot = 64;
  std::vector<std::int32_t> sample;
  const std::uint64_t spots = std::min(kSpots, values);
  unsigned char words[4 * kWordsASpot];
  for (std::uint64_t spot = 0; spot < spots; ++spot) {
    const std::uint64_t first = spot * (values / spots);
    const std::uint64_t count = std::min(kWordsASpot, values - first);
    input.Read(0, words, 4 * count, 4 * first);
    for (std::uint64_t i = 0; i < count; ++i) sample.push_back(LoadWord(words + 4 * i));
  }
  return sample;
}

// Each reader's buffer of BandJobs, and the formatters' own.
constexpr std::uint64_t kReaderBytes = 64 * 1024;
// Blocks of memory are aligned to huge pages of this size.
constexpr std::uint64_t kHugePageBytes = std::uint64_t{2} << 20;
// Bands of at least this size: fewer would be a read for every few values.
constexpr std::uint64_t kLeastBandBytes = 256 * 1024;

// The slots' share of what reading in parts may take.
std::size_t InPartsSlotMemory(std::uint64_t in_parts_bytes, unsigned workers) noexcept {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(MostSlotMemory(workers), in_parts_bytes / 4));
}

std::uint64_t InPartsBytes(const RowWriterSettings& settings) noexcept {
  return settings.in_parts_bytes != 0 ? settings.in_parts_bytes : kMostInParts;
}

bool WrittenWithWorkers(std::uint64_t input_size, unsigned workers) noexcept {
  return workers > 0 && input_size > kSingleThreadedInput;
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

// The rows of an input held whole: on the writer's thread, or with workers ahead of it, whose
// slots take memory's prepared block when it is large enough (memory may be null).
std::unique_ptr<RowWriter::Prepared> PrepareHeldWhole(const unsigned char* data, Shape shape,
                                                      bool with_workers,
                                                      const FieldRoutines& routines,
                                                      const RowWriterSettings& settings,
                                                      SlotMemory* memory) {
  const std::uint64_t values = shape.rows * shape.columns;
  if (!with_workers) return std::make_unique<TiledRows>(data, shape.rows, shape.columns, routines);
  const std::size_t slot_bytes =
      SlotBytes(SampleWords(data, values), values, shape.columns, settings.slot_bytes);
  return std::make_unique<ThreadedRows<WholeInputJobs>>(settings.workers, slot_bytes, memory, data,
                                                        shape.rows, shape.columns, slot_bytes,
                                                        routines, settings.workers);
}

}  // namespace

RowWriter::RowWriter(std::uint64_t input_size, std::optional<std::int32_t> column_count,
                     bool in_parts, const RowWriterSettings& settings)
    : input_size_(input_size),
      in_parts_(in_parts),
      settings_(settings),
      column_count_(column_count) {
  // The slots' memory is touched on a thread of its own while the input is read whole, when
  // its text can fill the slots. No read comes before the bands of an input read in parts: its
  // slots are allocated with them.
  if (!in_parts && WrittenWithWorkers(input_size, settings.workers) &&
      input_size / 4 * kValueRoom >= MostSlotMemory(settings.workers)) {
    slot_memory_ = std::make_unique<SlotMemory>(MostSlotMemory(settings.workers));
  }
}

RowWriter::~RowWriter() = default;

void RowWriter::Prepare(const unsigned char* data, MemoryHold* hold) {
  data_ = data;
  hold_ = hold;
  if (column_count_) Plan(*column_count_);
}

void RowWriter::Prepare(InputReadInParts& input, MemoryHold* hold) {
  input_ = &input;
  hold_ = hold;
  if (column_count_) Plan(*column_count_);
}

void RowWriter::Plan(std::int32_t column_count) {
  prepared_.reset();
  const std::optional<Shape> shape = ShapeOf(input_size_, column_count);
  if (!shape) return;
  const FieldRoutines routines = BestFieldRoutines();
  const unsigned workers = settings_.workers;
  if (!in_parts_) {
    prepared_ = PrepareHeldWhole(data_, *shape, WrittenWithWorkers(input_size_, workers), routines,
                                 settings_, slot_memory_.get());
    return;
  }
  const std::uint64_t rows = shape->rows, columns = shape->columns;
  const std::uint64_t in_parts_bytes = InPartsBytes(settings_);
  const std::size_t slot_memory = InPartsSlotMemory(in_parts_bytes, workers);
  std::size_t slot_bytes = SlotBytes(SampleInput(*input_, rows * columns), rows * columns, columns,
                                     settings_.slot_bytes);
  if (settings_.slot_bytes == 0) {
    const std::size_t share = slot_memory / SlotCount(workers, UINT64_MAX);
    slot_bytes = SlotBytes({}, rows * columns, columns, std::min(slot_bytes, share));
  }
  const unsigned buffers = std::max(settings_.band_buffers, 1u);
  // What the slots, the readers' buffers and the alignment of each block to a huge page take
  // (address space, where that is limited).
  const std::uint64_t fixed =
      slot_memory + (settings_.readers + 1) * kReaderBytes + (buffers + 1) * kHugePageBytes;
  const std::uint64_t band_bytes =
      settings_.band_bytes != 0
          ? settings_.band_bytes
          : std::max(kLeastBandBytes,
                     (in_parts_bytes > fixed ? in_parts_bytes - fixed : 0) / buffers);
  const BandPlan plan(rows, columns,
                      band_bytes / 4 > kFieldGroup ? band_bytes / 4 - kFieldGroup : 1);
  prepared_ = std::make_unique<ThreadedRows<BandJobs>>(workers, slot_bytes, slot_memory_.get(),
                                                       *input_, plan, buffers, slot_bytes, routines,
                                                       settings_.readers, hold_);
}

void RowWriter::Write(std::int32_t column_count, platform::Handle csv) {
  if (column_count == 0) RaiseDivByZero();
  // A count other than the one prepared for (none, when the command line gave none that
  // parsed): its rows are prepared now.
  if (column_count_ != column_count) {
    column_count_ = column_count;
    Plan(column_count);
  }
  if (prepared_ != nullptr) prepared_->Write(csv);
  prepared_.reset();
}

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings) {
  RowWriter writer(input_size, column_count, false, settings);
  writer.Prepare(data);
  writer.Write(column_count, csv);
}

namespace detail {

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, WritePath path, const FieldRoutines& routines,
               const RowWriterSettings& settings) {
  if (column_count == 0) RaiseDivByZero();
  const std::optional<Shape> shape = ShapeOf(input_size, column_count);
  if (!shape) return;
  PrepareHeldWhole(data, *shape, path == WritePath::kThreaded, routines, settings, nullptr)
      ->Write(csv);
}

void WriteRowsInParts(InputReadInParts& input, std::uint64_t input_size, std::int32_t column_count,
                      platform::Handle csv, const RowWriterSettings& settings) {
  RowWriter writer(input_size, column_count, true, settings);
  writer.Prepare(input);
  writer.Write(column_count, csv);
}

}  // namespace detail

}  // namespace qlx
