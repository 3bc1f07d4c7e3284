// The ways of writing rows and the choice among them, and the bands of large inputs.
#include "row_writer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "buffer.h"
#include "failures.h"
#include "parallel_parts.h"
#include "rows.h"
#include "text_output.h"
#include "threaded_writer.h"

namespace qlx {
namespace detail {
namespace {

char* EndLine(char* out) noexcept {
  std::memcpy(out, "\r\n", 2);
  return out + 2;
}

// Column after column, row after row, straight from the column blocks.
void WritePlainRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                    CsvOutput& output) {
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

// One thread: tiles of rows formatted into the output buffer, written out as it fills.
void WriteTiledRows(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                    CsvOutput& output, const FieldRoutines& routines) {
  const TileLayout layout(rows, columns, kMaxTileWords);
  SpanFormatter formatter(data, layout, routines);
  const std::uint64_t step = layout.tile_rows == 0 ? 1 : layout.tile_rows;
  for (std::uint64_t first_row = 0; first_row < rows; first_row += step) {
    const std::uint64_t row_count = std::min(rows - first_row, step);
    formatter.Format({first_row, row_count, 0, columns}, output);
  }
}

// Rows of a large input read a band at a time: its buffer holds every column of a run of rows,
// laid out as a QLX file of its own, so that the band's text is written as that file's. Each
// column's piece of a band is one read: the more rows a band holds, the fewer reads for wide
// files (a million columns take a band of 16 rows).
constexpr std::uint64_t kBandBytes = std::uint64_t{64} << 20;

// Reads rows [first_row, first_row + count) of every column into band, on up to `threads`
// threads, this one among them, each its share of the columns or, with few columns, of the rows.
void ReadBand(LargeInput& input, unsigned char* band, std::uint64_t rows, std::uint64_t columns,
              std::uint64_t first_row, std::uint64_t count, unsigned threads) {
  const std::uint64_t parts = std::clamp<std::uint64_t>(threads, 1, std::max(columns, count));
  const bool by_column = columns >= parts;
  const std::uint64_t length = by_column ? columns : count;
  const std::vector<std::exception_ptr> failures = RunParts(parts, [&](std::uint64_t part) {
    const std::uint64_t begin = length * part / parts, end = length * (part + 1) / parts;
    for (std::uint64_t column = by_column ? begin : 0; column < (by_column ? end : columns);
         ++column) {
      const std::uint64_t row = by_column ? 0 : begin, span = by_column ? count : end - begin;
      input.Read(band + 4 * (column * count + row), 4 * span,
                 4 * (column * rows + first_row + row));
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

void WriteRowsOf(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                 platform::Handle csv, WritePath path, const FieldRoutines& routines,
                 const RowWriterSettings& settings) {
  if (path == WritePath::kThreaded) {
    WriteThreaded(data, rows, columns, csv, routines, settings.workers, settings.slot_bytes,
                  settings.large, settings.slot_memory);
    return;
  }
  CsvOutput output(csv, settings.large, TextBound(rows, columns));
  if (path == WritePath::kPlain) {
    WritePlainRows(data, rows, columns, output);
  } else {
    WriteTiledRows(data, rows, columns, output, routines);
  }
  output.Flush();
}

}  // namespace

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, WritePath path, const FieldRoutines& routines,
               const RowWriterSettings& settings) {
  const std::int64_t record_width = 4 * std::int64_t{column_count};
  if (record_width == 0) RaiseDivByZero();
  const std::int64_t row_count = static_cast<std::int64_t>(input_size) / record_width;
  if (row_count <= 0) return;

  const auto rows = static_cast<std::uint64_t>(row_count);
  const auto columns = static_cast<std::uint64_t>(column_count);
  if (settings.large == nullptr) {
    WriteRowsOf(data, rows, columns, csv, path, routines, settings);
    return;
  }
  const std::uint64_t band_bytes = settings.band_bytes == 0 ? kBandBytes : settings.band_bytes;
  const std::uint64_t band_rows = std::clamp<std::uint64_t>(band_bytes / (4 * columns), 1, rows);
  Buffer<unsigned char> band = AllocateBuffer<unsigned char>(4 * columns * band_rows);
  for (std::uint64_t first_row = 0; first_row < rows; first_row += band_rows) {
    const std::uint64_t count = std::min(band_rows, rows - first_row);
    ReadBand(*settings.large, band.get(), rows, columns, first_row, count, settings.readers);
    WriteRowsOf(band.get(), count, columns, csv, path, routines, settings);
  }
}

}  // namespace detail

void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings) {
  const bool threaded = WrittenWithWorkers(input_size, settings.workers);
  detail::WriteRows(data, input_size, column_count, csv,
                    threaded ? detail::WritePath::kThreaded : detail::WritePath::kTiled,
                    BestFieldRoutines(), settings);
}

}  // namespace qlx
