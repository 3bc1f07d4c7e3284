#include "qlx_csv.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "failure_report.h"

namespace qlx {
namespace {

// Values formatted between two checks for room in an output buffer, and the room they need:
// the longest field and a line end after each (rows of one column).
constexpr std::size_t kSegment = 512;
constexpr std::size_t kValueRoom = kMaxFieldBytes + 2;
constexpr std::size_t kSegmentRoom = kValueRoom * kSegment + kFieldRoom;
// Input words gathered at a time: a tile that stays in the processor's second-level cache, or
// for wide rows enough of them that each column block is read in runs of kTileRuns words.
constexpr std::uint64_t kTileWords = 16 * 1024;
constexpr std::uint64_t kTileRuns = 16;
constexpr std::uint64_t kMaxTileWords = 1024 * 1024;
// Narrower rows follow each other in the tile without padding and are formatted as one run.
constexpr std::uint64_t kPackedColumns = 64;
// Workers format blocks of 1 MiB, each with room for the worst case of its values, in a ring
// of two blocks per worker, and at least enough for one write.
constexpr std::size_t kJobBlock = 1024 * 1024;
constexpr std::uint64_t kRingBlocksPerWorker = 2;
constexpr std::uint64_t kMinRingBlocks = 4;
constexpr std::uint64_t kMaxRingBlocks = 64;

char* EndLine(char* out) noexcept {
  std::memcpy(out, "\r\n", 2);
  return out + 2;
}

struct FreeBlock {
  std::uint64_t size;
  void operator()(void* block) const noexcept { platform::FreeBlock(block, size); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// A block of count objects; raises EOutOfMemory when there is no memory for it. Text buffers
// are left as they come, tiles are zeroed: the formatters read a group past a run's end.
template <typename T>
Block<T> Allocate(std::uint64_t count) {
  const std::uint64_t size = count * sizeof(T);
  void* block = platform::AllocateBlock(size);
  if (block == nullptr) RaiseOutOfMemory();
  return Block<T>(static_cast<T*>(block), FreeBlock{size});
}
template <typename T>
Block<T> AllocateZeroed(std::uint64_t count) {
  Block<T> block = Allocate<T>(count);
  std::memset(block.get(), 0, static_cast<std::size_t>(count * sizeof(T)));
  return block;
}

// The CSV file's output buffer on the writer's own thread: fields are formatted straight into
// it, and it is written out platform::WriteSize() bytes at a time. A large input is checked
// before each write.
class OutputBuffer {
 public:
  OutputBuffer(platform::Handle csv, LargeInput* large, std::uint64_t text_bound)
      : csv_(csv),
        large_(large),
        write_size_(platform::WriteSize()),
        begin_(Allocate<char>(std::min<std::uint64_t>(write_size_, text_bound) + kSegmentRoom)),
        out_(begin_.get()) {}

  // Room for a segment of fields and their line ends.
  char* Reserve() {
    if (out_ >= begin_.get() + write_size_) {
      Write(write_size_);
      // What went past the block starts the next one.
      out_ -= write_size_;
      std::memmove(begin_.get(), begin_.get() + write_size_,
                   static_cast<std::size_t>(out_ - begin_.get()));
    }
    return out_;
  }
  void Commit(char* end) noexcept { out_ = end; }

  void Flush() {
    Write(static_cast<std::size_t>(out_ - begin_.get()));
    out_ = begin_.get();
  }

 private:
  void Write(std::size_t size) {
    if (large_ != nullptr) large_->CheckUnchanged();
    platform::Write(csv_, begin_.get(), size);
  }

  platform::Handle csv_;
  LargeInput* large_;
  std::size_t write_size_;
  Block<char> begin_;
  char* out_;
};

// A worker's block of text, large enough for the worst case of its job.
class BlockOutput {
 public:
  explicit BlockOutput(char* begin) noexcept : out_(begin) {}
  char* Reserve() noexcept { return out_; }
  void Commit(char* end) noexcept { out_ = end; }
  char* end() const noexcept { return out_; }

 private:
  char* out_;
};

// Column after column, row after row, straight from the column blocks.
void WritePlainRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                    OutputBuffer& output) {
  for (std::uint64_t row = 0; row < rows; ++row) {
    const unsigned char* word = data + 4 * row;
    for (std::uint64_t column = 0; column < columns;) {
      char* out = output.Reserve();
      const std::uint64_t end = columns - column < kSegment ? columns : column + kSegment;
      for (; column < end; ++column, word += 4 * rows) out = FormatField(LoadWord(word), out);
      output.Commit(end == columns ? EndLine(out) : out);
    }
  }
}

// A stretch of the CSV text: whole rows, or part of one row.
struct Span {
  std::uint64_t first_row, row_count, first_column, column_count;
};

// How rows are gathered into row order: narrow rows packed one after another in the tile,
// wider ones padded to a row stride that is no power of two, rows longer than the tile in
// parts.
struct TileLayout {
  TileLayout(std::uint64_t rows_, std::uint64_t columns_, std::uint64_t max_tile_words)
      : rows(rows_), columns(columns_) {
    packed = columns < kPackedColumns;
    stride =
        packed ? columns : (columns + kFieldGroup - 1) / kFieldGroup * kFieldGroup + kFieldGroup;
    const std::uint64_t wanted = stride * std::min(rows, kTileRuns);
    tile_words = wanted < kTileWords ? kTileWords : std::min(wanted, max_tile_words);
    tile_words = std::min(tile_words, rows * stride);  // no larger than the whole input
    tile_rows = tile_words / stride;
  }

  std::uint64_t rows, columns;
  bool packed;
  std::uint64_t stride;      // words from one tile row to the next
  std::uint64_t tile_words;  // and a group's worth past them, for the formatters' reads
  std::uint64_t tile_rows;   // 0: a row is longer than the tile, and goes in parts
};

// Turns spans of the input into text, a tile at a time: the part of the work that a worker
// does on its own tile, or the writer itself without workers.
class SpanFormatter {
 public:
  SpanFormatter(const unsigned char* data, const TileLayout& layout, const FieldRoutines& routines)
      : data_(data),
        layout_(layout),
        routines_(routines),
        tile_(AllocateZeroed<std::int32_t>(layout.tile_words + kFieldGroup)) {}

  template <typename Output>
  void Format(const Span& span, Output& output) {
    const TileLayout& l = layout_;
    std::int32_t* tile = tile_.get();
    if (span.column_count < l.columns || l.tile_rows == 0) {
      for (std::uint64_t row = span.first_row; row < span.first_row + span.row_count; ++row) {
        std::uint64_t column = span.first_column;
        const std::uint64_t end = span.first_column + span.column_count;
        for (std::uint64_t first = column; first < end; first += l.tile_words) {
          const std::uint64_t count = std::min(end - first, l.tile_words);
          Gather(row, 1, first, count, count);
          FormatRun(tile, count, column, output);
        }
      }
      return;
    }
    std::uint64_t column = 0;
    const std::uint64_t end_row = span.first_row + span.row_count;
    for (std::uint64_t first_row = span.first_row; first_row < end_row; first_row += l.tile_rows) {
      const std::uint64_t row_count = std::min(end_row - first_row, l.tile_rows);
      Gather(first_row, row_count, 0, l.columns, l.stride);
      if (l.packed) {
        FormatRun(tile, row_count * l.columns, column, output);
      } else {
        for (std::uint64_t r = 0; r < row_count; ++r) {
          FormatRun(tile + r * l.stride, l.columns, column, output);
        }
      }
    }
  }

 private:
  // Formats a run of values from the tile, a segment at a time.
  template <typename Output>
  void FormatRun(const std::int32_t* values, std::uint64_t count, std::uint64_t& column,
                 Output& output) {
    for (std::uint64_t done = 0; done < count; done += kSegment) {
      const std::uint64_t length = std::min<std::uint64_t>(count - done, kSegment);
      output.Commit(
          routines_.format(values + done, length, layout_.columns, column, output.Reserve()));
    }
  }

  // Copies rows [first_row, first_row + row_count) of columns [first_column, first_column +
  // column_count) into tile rows of the given stride. Eight rows at a time, so that each column
  // gives a run of eight words and each tile row is filled in order.
  void Gather(std::uint64_t first_row, std::uint64_t row_count, std::uint64_t first_column,
              std::uint64_t column_count, std::uint64_t stride) {
    const std::uint64_t rows = layout_.rows;
    for (std::uint64_t block = 0; block < row_count; block += 8) {
      const std::uint64_t block_rows = std::min<std::uint64_t>(row_count - block, 8);
      std::int32_t* target = tile_.get() + block * stride;
      const unsigned char* word = data_ + 4 * (first_column * rows + first_row + block);
      std::uint64_t column = 0;
      if (block_rows == 8) {
        for (; column + 8 <= column_count; column += 8, word += 32 * rows) {
          routines_.transpose(word, 4 * rows, target + column, stride);
        }
      }
      for (; column < column_count; ++column, word += 4 * rows) {
        for (std::uint64_t r = 0; r < block_rows; ++r) {
          target[r * stride + column] = LoadWord(word + 4 * r);
        }
      }
    }
  }

  const unsigned char* data_;
  TileLayout layout_;
  FieldRoutines routines_;
  Block<std::int32_t> tile_;
};

// The text bound of the whole CSV, for a buffer no larger than the text needs.
std::uint64_t TextBound(std::uint64_t rows, std::uint64_t columns) noexcept {
  return rows * columns * kMaxFieldBytes + 2 * rows;
}

// One thread: tiles of rows formatted into the output buffer, written out as it fills.
void WriteTiledRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                    OutputBuffer& output, const FieldRoutines& routines) {
  const TileLayout layout(rows, columns, kMaxTileWords);
  SpanFormatter formatter(data, layout, routines);
  const std::uint64_t step = layout.tile_rows == 0 ? 1 : layout.tile_rows;
  for (std::uint64_t first_row = 0; first_row < rows; first_row += step) {
    const std::uint64_t row_count = std::min(rows - first_row, step);
    formatter.Format({first_row, row_count, 0, columns}, output);
  }
}

// The CSV cut into jobs of at most `values` values each: runs of whole rows, or parts of a row
// when a row holds more.
class JobPlan {
 public:
  JobPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t values)
      : rows_(rows),
        columns_(columns),
        rows_per_job_(columns <= values ? values / columns : 1),
        parts_per_row_(columns <= values ? 1 : (columns + values - 1) / values),
        part_columns_(columns <= values ? columns : values) {}

  std::uint64_t jobs() const noexcept {
    return parts_per_row_ > 1 ? rows_ * parts_per_row_
                              : (rows_ + rows_per_job_ - 1) / rows_per_job_;
  }
  Span operator[](std::uint64_t job) const noexcept {
    if (parts_per_row_ > 1) {
      const std::uint64_t first = job % parts_per_row_ * part_columns_;
      return {job / parts_per_row_, 1, first, std::min(columns_ - first, part_columns_)};
    }
    const std::uint64_t first = job * rows_per_job_;
    return {first, std::min(rows_ - first, rows_per_job_), 0, columns_};
  }

 private:
  std::uint64_t rows_, columns_, rows_per_job_, parts_per_row_, part_columns_;
};

// Workers format jobs ahead of the writer into a ring of blocks; the writer, on the calling
// thread, writes the blocks in job order, front to back. Workers take jobs in order, so the
// block the writer waits for is always the one being formatted the longest. A worker waits
// only when its block still holds text not yet written. A failure to write (or a large input
// that changed) leaves the writer; on its way out the ring stops the workers, and nothing
// else is written.
class OverlappedWriter {
 public:
  OverlappedWriter(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                   const FieldRoutines& routines, const RowWriterSettings& settings)
      : block_bytes_(settings.block_bytes),
        plan_(rows, columns, (block_bytes_ - kFieldRoom) / kValueRoom),
        layout_(rows, columns,
                std::min(kMaxTileWords, 2 * (block_bytes_ / kValueRoom) + kTileWords)),
        ring_(std::min(std::max(kRingBlocksPerWorker * settings.workers, kMinRingBlocks),
                       std::min(plan_.jobs(), kMaxRingBlocks))),
        text_(Allocate<char>(ring_ * block_bytes_)),
        slots_(std::make_unique<Slot[]>(ring_)),
        large_(settings.large) {
    // One formatter per worker, or the writer's own when it has none.
    const unsigned formatters = settings.workers > 0 ? settings.workers : 1;
    formatters_.reserve(formatters);
    for (unsigned i = 0; i < formatters; ++i) formatters_.emplace_back(data, layout_, routines);
    Start(settings.workers);
  }
  OverlappedWriter(const OverlappedWriter&) = delete;
  OverlappedWriter& operator=(const OverlappedWriter&) = delete;
  ~OverlappedWriter() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    for (std::uint64_t i = 0; i < ring_; ++i) slots_[i].free.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // Writes the jobs' text in order, up to the next multiple of the write size at a time, gathered
  // from the blocks of consecutive jobs; a block goes back to the workers once all of its text
  // is written. The writer waits only for blocks that the workers can fill while it holds the
  // others.
  void WriteAll(platform::Handle csv) {
    const std::size_t write_size = platform::WriteSize();
    std::uint64_t job = 0;     // the first job whose text is not all written
    std::size_t written = 0;   // bytes of its text that are
    std::uint64_t offset = 0;  // bytes of the CSV written
    while (job < plan_.jobs()) {
      platform::Piece pieces[kMaxRingBlocks];
      std::size_t count = 0;
      const std::size_t wanted = write_size - offset % write_size;
      std::size_t gathered = 0;
      std::uint64_t next = job;            // where this write ends: in job next,
      std::size_t next_written = written;  // after this many bytes of its text
      while (gathered < wanted && next < plan_.jobs() && next < job + ring_) {
        const std::size_t size = WaitFor(next).size;
        const std::size_t from = next == job ? written : 0;
        const std::size_t take = std::min(size - from, wanted - gathered);
        pieces[count++] = {Text(next) + from, take};
        gathered += take;
        if (from + take < size) {
          next_written = from + take;
          break;
        }
        ++next;
        next_written = 0;
      }
      if (large_ != nullptr) large_->CheckUnchanged();
      platform::WritePieces(csv, pieces, count);
      offset += gathered;
      const std::uint64_t done_from = job;
      job = next;
      written = next_written;
      if (job > done_from) {
        {
          const std::lock_guard lock(mutex_);
          written_ = job;
        }
        // Only the worker waiting for a block just written is woken: waking every worker
        // after every write took a tenth of the writer's time.
        for (std::uint64_t done = done_from; done < job; ++done)
          slots_[done % ring_].free.notify_all();
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t job = UINT64_MAX;  // the job whose text the block holds, ready to write
    std::size_t size = 0;
    std::condition_variable free;  // a worker waits here for the block to be written
  };

  char* Text(std::uint64_t job) const noexcept { return text_.get() + job % ring_ * block_bytes_; }

  // Formats the job into its block; returns the size of its text.
  std::size_t FormatJob(std::uint64_t job, SpanFormatter& formatter) const {
    BlockOutput output(Text(job));
    formatter.Format(plan_[job], output);
    return static_cast<std::size_t>(output.end() - Text(job));
  }

  // As many workers as asked for and the system gives; with none, the writer formats each job
  // itself when it comes to it.
  void Start(unsigned workers) noexcept {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        workers_.emplace_back([this, &formatter = formatters_[i]] { Work(formatter); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  const Slot& WaitFor(std::uint64_t job) {
    Slot& slot = slots_[job % ring_];
    if (workers_.empty()) {
      // Once: a write may end inside the job, and the next one comes back to it.
      if (slot.job != job) {
        slot.size = FormatJob(job, formatters_.front());
        slot.job = job;
      }
      return slot;
    }
    std::unique_lock lock(mutex_);
    block_ready_.wait(lock, [&] { return slot.job == job; });
    return slot;
  }

  void Work(SpanFormatter& formatter) noexcept {
    for (;;) {
      std::uint64_t job;
      {
        std::unique_lock lock(mutex_);
        if (stop_ || next_job_ == plan_.jobs()) return;
        job = next_job_++;
        slots_[job % ring_].free.wait(lock, [&] { return stop_ || job < written_ + ring_; });
        if (stop_) return;
      }
      const std::size_t size = FormatJob(job, formatter);
      {
        const std::lock_guard lock(mutex_);
        Slot& slot = slots_[job % ring_];
        slot.job = job;
        slot.size = size;
      }
      block_ready_.notify_one();  // the writer is the only one waiting for a ready block
    }
  }

  std::size_t block_bytes_;
  JobPlan plan_;
  TileLayout layout_;
  std::uint64_t ring_;
  Block<char> text_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<SpanFormatter> formatters_;
  LargeInput* large_;

  std::mutex mutex_;
  std::condition_variable block_ready_;
  std::uint64_t next_job_ = 0;  // the next job a worker takes
  std::uint64_t written_ = 0;   // jobs written
  bool stop_ = false;
  std::vector<std::thread> workers_;  // last: started after everything they use, joined first
};

}  // namespace

namespace detail {

namespace {

// Rows of a large input read a band at a time: its buffer holds every column of a run of rows,
// laid out as a QLX file of its own, so that the band's text is written as that file's. Each
// column's piece of a band is one read: the more rows a band holds, the fewer reads for wide
// files (a million columns take a band of 16 rows).
constexpr std::uint64_t kBandBytes = std::uint64_t{64} << 20;

// Reads rows [first_row, first_row + count) of every column into band, on up to `threads`
// threads besides this one, each its share of the columns or, with few columns, of the rows.
void ReadBand(LargeInput& input, unsigned char* band, std::uint64_t rows, std::uint64_t columns,
              std::uint64_t first_row, std::uint64_t count, unsigned threads) {
  const std::uint64_t parts =
      std::min<std::uint64_t>(threads + 1, std::max<std::uint64_t>(columns, count));
  const bool by_column = columns >= parts;
  const std::uint64_t length = by_column ? columns : count;
  std::vector<std::exception_ptr> failures(parts);
  const auto read_part = [&](std::uint64_t part) noexcept {
    const std::uint64_t begin = length * part / parts, end = length * (part + 1) / parts;
    try {
      for (std::uint64_t column = by_column ? begin : 0; column < (by_column ? end : columns);
           ++column) {
        const std::uint64_t row = by_column ? 0 : begin, span = by_column ? count : end - begin;
        input.Read(band + 4 * (column * count + row), 4 * span,
                   4 * (column * rows + first_row + row));
      }
    } catch (...) {
      failures[part] = std::current_exception();  // raised again on this thread
    }
  };
  {
    std::vector<std::jthread> readers;
    readers.reserve(parts - 1);
    for (std::uint64_t part = 1; part < parts; ++part) {
      try {
        readers.emplace_back(read_part, part);
      } catch (const std::system_error&) {
        read_part(part);  // no thread to be had: this one reads the part
      }
    }
    read_part(0);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void WriteRowsOf(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                 platform::Handle csv, RowOrder order, const FieldRoutines& routines,
                 const RowWriterSettings& settings) {
  if (order == RowOrder::kJobs) {
    // A block holds at least a few values with their room, and no more than the whole text.
    RowWriterSettings jobs = settings;
    const std::uint64_t block = settings.block_bytes == 0 ? kJobBlock : settings.block_bytes;
    jobs.block_bytes = static_cast<std::size_t>(std::clamp<std::uint64_t>(
        block, 4 * kValueRoom + kFieldRoom,
        std::max(rows * columns * kValueRoom, 4 * kValueRoom) + kFieldRoom));
    OverlappedWriter(data, rows, columns, routines, jobs).WriteAll(csv);
    return;
  }
  OutputBuffer output(csv, settings.large, TextBound(rows, columns));
  if (order == RowOrder::kPlain) {
    WritePlainRows(data, rows, columns, output);
  } else {
    WriteTiledRows(data, rows, columns, output, routines);
  }
  output.Flush();
}

}  // namespace

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, RowOrder order, const FieldRoutines& routines,
               const RowWriterSettings& settings) {
  const std::int64_t record_width = 4 * std::int64_t{column_count};
  if (record_width == 0) RaiseDivByZero();
  const std::int64_t row_count = static_cast<std::int64_t>(input_size) / record_width;
  if (row_count <= 0) return;

  const auto rows = static_cast<std::uint64_t>(row_count);
  const auto columns = static_cast<std::uint64_t>(column_count);
  if (settings.large == nullptr) {
    WriteRowsOf(data, rows, columns, csv, order, routines, settings);
    return;
  }
  const std::uint64_t band_bytes = settings.band_bytes == 0 ? kBandBytes : settings.band_bytes;
  const std::uint64_t band_rows = std::clamp<std::uint64_t>(band_bytes / (4 * columns), 1, rows);
  Block<unsigned char> band = Allocate<unsigned char>(4 * columns * band_rows);
  for (std::uint64_t first_row = 0; first_row < rows; first_row += band_rows) {
    const std::uint64_t count = std::min(band_rows, rows - first_row);
    ReadBand(*settings.large, band.get(), rows, columns, first_row, count, settings.workers);
    WriteRowsOf(band.get(), count, columns, csv, order, routines, settings);
  }
}

}  // namespace detail

void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings) {
  const bool overlapped = settings.workers > 0 && input_size > kSingleThreadedInput;
  detail::WriteRows(data, input_size, column_count, csv,
                    overlapped ? detail::RowOrder::kJobs : detail::RowOrder::kTiled,
                    BestFieldRoutines(), settings);
}

}  // namespace qlx
