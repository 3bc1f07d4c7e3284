#include "qlx_csv.h"

#include <memory>

#include "failure_report.h"

namespace qlx {
namespace {

// Values formatted between two checks for room in the output buffer.
constexpr std::size_t kSegment = 512;
constexpr std::size_t kSegmentRoom = 15 * kSegment + kFieldRoom;
// The output buffer is 2 MiB, one huge page, with room for a segment past the block.
constexpr std::size_t kOutputBuffer = 2048 * 1024;
constexpr std::size_t kOutputBlock = kOutputBuffer - kSegmentRoom;
// Input words gathered at a time: a tile that stays in the processor's second-level cache, or
// for wide rows enough of them that each column block is read in runs of kTileRuns words.
constexpr std::size_t kTileWords = 16 * 1024;
constexpr std::size_t kTileRuns = 16;
constexpr std::size_t kMaxTileWords = 1024 * 1024;
// Narrower rows follow each other in the tile without padding and are formatted as one run.
constexpr std::uint64_t kPackedColumns = 64;

std::int32_t LoadWord(const unsigned char* bytes) noexcept {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return static_cast<std::int32_t>(word);
}

// The CSV file's output buffer: fields are formatted straight into it, and it is written out
// in blocks of about kOutputBlock bytes.
class OutputBuffer {
 public:
  OutputBuffer(platform::Handle csv, MappedInput* mapped)
      : csv_(csv),
        mapped_(mapped),
        begin_(static_cast<char*>(platform::AllocateBlock(kOutputBuffer))),
        out_(begin_.get()) {
    if (begin_ == nullptr) RaiseOutOfMemory();
  }

  // Room for a segment of fields and a line end.
  char* Reserve() {
    if (out_ >= begin_.get() + kOutputBlock) Flush();
    return out_;
  }
  void Commit(char* end) noexcept { out_ = end; }

  void Flush() {
    const auto size = static_cast<std::size_t>(out_ - begin_.get());
    out_ = begin_.get();
    if (mapped_ != nullptr) mapped_->CheckUnchanged();
    platform::Write(csv_, begin_.get(), size);
  }

 private:
  struct FreeBlock {
    void operator()(char* block) const noexcept { platform::FreeBlock(block, kOutputBuffer); }
  };

  platform::Handle csv_;
  MappedInput* mapped_;
  std::unique_ptr<char, FreeBlock> begin_;
  char* out_;
};

// Gives back the pages of a mapped input behind the rows written, a column block at a time,
// once the rows done since the last time hold a few megabytes in all.
class PageReleaser {
 public:
  PageReleaser(MappedInput* mapped, std::uint64_t rows, std::uint64_t columns)
      : mapped_(mapped), rows_(rows), columns_(columns) {}

  void RowsDone(std::uint64_t rows) noexcept {
    // Fewer than a page's worth of rows would give back no whole page of a column block.
    const std::uint64_t done = rows - released_;
    if (mapped_ == nullptr || done < kPageRows || done * columns_ * 4 < kReleaseBytes) return;
    for (std::uint64_t column = 0; column < columns_; ++column) {
      mapped_->Release(4 * (column * rows_ + released_), 4 * done);
    }
    released_ = rows;
  }

 private:
  static constexpr std::uint64_t kReleaseBytes = std::uint64_t{4} << 20;
  static constexpr std::uint64_t kPageRows = 1024;
  MappedInput* mapped_;
  std::uint64_t rows_;
  std::uint64_t columns_;
  std::uint64_t released_ = 0;
};

char* EndLine(char* out) noexcept {
  std::memcpy(out, "\r\n", 2);
  return out + 2;
}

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

// Formats a run of values from a tile, a segment at a time.
void FormatRun(const std::int32_t* values, std::uint64_t count, std::uint64_t columns,
               std::uint64_t& column, OutputBuffer& output, FieldFormatter format) {
  for (std::uint64_t done = 0; done < count; done += kSegment) {
    const std::uint64_t length = count - done < kSegment ? count - done : kSegment;
    output.Commit(format(values + done, length, columns, column, output.Reserve()));
  }
}

// Copies rows [first_row, first_row + row_count) of columns [first_column, first_column +
// column_count) into tile rows of the given stride. Eight rows at a time, so that each column
// gives a run of eight words and each tile row is filled in order.
void Gather(const unsigned char* data, std::uint64_t rows, std::uint64_t first_row,
            std::uint64_t row_count, std::uint64_t first_column, std::uint64_t column_count,
            std::int32_t* tile, std::uint64_t stride, BlockTransposer transpose) {
  for (std::uint64_t block = 0; block < row_count; block += 8) {
    const std::uint64_t block_rows = row_count - block < 8 ? row_count - block : 8;
    std::int32_t* target = tile + block * stride;
    const unsigned char* word = data + 4 * (first_column * rows + first_row + block);
    std::uint64_t column = 0;
    if (block_rows == 8) {
      for (; column + 8 <= column_count; column += 8, word += 32 * rows) {
        transpose(word, 4 * rows, target + column, stride);
      }
    }
    for (; column < column_count; ++column, word += 4 * rows) {
      for (std::uint64_t r = 0; r < block_rows; ++r) {
        target[r * stride + column] = LoadWord(word + 4 * r);
      }
    }
  }
}

// Rows are gathered a tile at a time into row order, so that the column blocks are read in
// runs rather than one word per block per row. Wide rows are padded in the tile so that its
// row stride is no power of two; a row longer than the tile is gathered in parts.
void WriteTiledRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                    OutputBuffer& output, FieldFormatter format, PageReleaser& pages) {
  // The portable formatter goes with the portable transposer, so that together they are the
  // path of processors without vector routines.
  const BlockTransposer transpose =
      format == FormatFieldsScalar ? TransposeBlockScalar : BestBlockTransposer();
  const bool packed = columns < kPackedColumns;
  const std::uint64_t stride =
      packed ? columns : (columns + kFieldGroup - 1) / kFieldGroup * kFieldGroup + kFieldGroup;
  const std::uint64_t runs = rows < kTileRuns ? rows : kTileRuns;
  const std::uint64_t tile_words = stride * runs < kTileWords      ? kTileWords
                                   : stride * runs < kMaxTileWords ? stride * runs
                                                                   : kMaxTileWords;
  const std::unique_ptr<std::int32_t[]> tile(new std::int32_t[tile_words + kFieldGroup]());
  std::uint64_t column = 0;

  if (stride > tile_words) {
    const std::uint64_t part = tile_words;
    for (std::uint64_t row = 0; row < rows; ++row) {
      for (std::uint64_t first = 0; first < columns; first += part) {
        const std::uint64_t count = columns - first < part ? columns - first : part;
        Gather(data, rows, row, 1, first, count, tile.get(), count, transpose);
        FormatRun(tile.get(), count, columns, column, output, format);
      }
      pages.RowsDone(row + 1);
    }
    return;
  }
  const std::uint64_t tile_rows = tile_words / stride;
  for (std::uint64_t first_row = 0; first_row < rows; first_row += tile_rows) {
    const std::uint64_t row_count = rows - first_row < tile_rows ? rows - first_row : tile_rows;
    Gather(data, rows, first_row, row_count, 0, columns, tile.get(), stride, transpose);
    if (packed) {
      FormatRun(tile.get(), row_count * columns, columns, column, output, format);
    } else {
      for (std::uint64_t r = 0; r < row_count; ++r) {
        FormatRun(tile.get() + r * stride, columns, columns, column, output, format);
      }
    }
    pages.RowsDone(first_row + row_count);
  }
}

}  // namespace

void TransposeBlockScalar(const unsigned char* column, std::uint64_t column_bytes,
                          std::int32_t* tile, std::uint64_t stride) {
  for (std::uint64_t c = 0; c < 8; ++c, column += column_bytes) {
    for (std::uint64_t r = 0; r < 8; ++r) tile[r * stride + c] = LoadWord(column + 4 * r);
  }
}

char* FormatFieldsScalar(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                         std::uint64_t& column, char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    out = FormatField(values[i], out);
    if (++column == columns) {
      column = 0;
      out = EndLine(out);
    }
  }
  return out;
}

namespace detail {

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, RowOrder order, FieldFormatter format,
               const RowWriterSettings& settings) {
  const std::int64_t record_width = 4 * std::int64_t{column_count};
  if (record_width == 0) RaiseDivByZero();
  const std::int64_t row_count = static_cast<std::int64_t>(input_size) / record_width;
  if (row_count <= 0) return;

  OutputBuffer output(csv, settings.mapped);
  const auto rows = static_cast<std::uint64_t>(row_count);
  const auto columns = static_cast<std::uint64_t>(column_count);
  if (order == RowOrder::kPlain) {
    WritePlainRows(data, rows, columns, output);
  } else {
    PageReleaser pages(settings.mapped, rows, columns);
    WriteTiledRows(data, rows, columns, output, format, pages);
  }
  output.Flush();
}

}  // namespace detail

void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings) {
  detail::WriteRows(data, input_size, column_count, csv, detail::RowOrder::kTiled,
                    BestFieldFormatter(), settings);
}

}  // namespace qlx
