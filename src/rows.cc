// Spans of rows formatted a tile at a time, and the plan of jobs.
#include "rows.h"

#include <algorithm>
#include <cassert>

namespace qlx {
namespace {

// Narrower rows follow each other in the tile without padding and are formatted in one stretch.
constexpr std::uint64_t kPackedColumns = 64;
// Fewer than eight rows at a time take a word or a few from each column's block, a cache line
// each: asking for the line this many columns ahead hides part of the wait for it (nearer
// hid less of it, farther no more).
constexpr std::uint64_t kPrefetchColumns = 64;

}  // namespace

TileLayout::TileLayout(std::uint64_t row_count, std::uint64_t column_count,
                       std::uint64_t max_tile_words)
    : rows(row_count), columns(column_count) {
  packed = columns < kPackedColumns;
  stride = packed ? columns : (columns + kFieldGroup - 1) / kFieldGroup * kFieldGroup + kFieldGroup;
  const std::uint64_t wanted = stride * std::min(rows, kWideTileRows);
  tile_words = wanted < kTileWords ? kTileWords : std::min(wanted, max_tile_words);
  tile_words = std::min(tile_words, rows * stride);  // no larger than the whole input
  tile_rows = tile_words / stride;
}

// Tiles are zeroed, with a group more than their words: the formatters read up to a group
// past the last value they format.
SpanFormatter::SpanFormatter(const unsigned char* data, const TileLayout& layout,
                             const FieldRoutines& routines)
    : data_(data),
      layout_(layout),
      routines_(routines),
      tile_(AllocateZeroedBlockOf<std::int32_t>(layout.tile_words + kFieldGroup)) {}

void SpanFormatter::Format(const Span& span, TextOutput& output) {
  if (span.column_count < layout_.columns || layout_.tile_rows == 0) {
    FormatRowParts(span, output);
  } else {
    FormatWholeRows(span, output);
  }
}

void SpanFormatter::FormatWholeRows(const Span& span, TextOutput& output) {
  const TileLayout& l = layout_;
  std::uint64_t column = 0;
  const std::uint64_t end_row = span.first_row + span.row_count;
  for (std::uint64_t first_row = span.first_row; first_row < end_row; first_row += l.tile_rows) {
    const std::uint64_t row_count = std::min(end_row - first_row, l.tile_rows);
    FillTile(first_row, row_count, 0, l.columns, l.stride);
    if (l.packed) {
      FormatValues(tile_.get(), row_count * l.columns, column, output);
    } else {
      for (std::uint64_t r = 0; r < row_count; ++r) {
        FormatValues(tile_.get() + r * l.stride, l.columns, column, output);
      }
    }
  }
}

void SpanFormatter::FormatRowParts(const Span& span, TextOutput& output) {
  const std::uint64_t end = span.first_column + span.column_count;
  for (std::uint64_t row = span.first_row; row < span.first_row + span.row_count; ++row) {
    std::uint64_t column = span.first_column;
    for (std::uint64_t first = column; first < end; first += layout_.tile_words) {
      const std::uint64_t count = std::min(end - first, layout_.tile_words);
      FillTile(row, 1, first, count, count);
      FormatValues(tile_.get(), count, column, output);
    }
  }
}

// Values from the tile, a segment at a time: a segment's text fits the room an output reserves.
void SpanFormatter::FormatValues(const std::int32_t* values, std::uint64_t count,
                                 std::uint64_t& column, TextOutput& output) {
  for (std::uint64_t done = 0; done < count; done += kSegment) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kSegment));
    assert(FieldTextRoom(length, layout_.columns, column) <= kSegmentRoom);
    output.Commit(
        routines_.format(values + done, length, layout_.columns, column, output.Reserve()));
  }
}

// Copies rows [first_row, first_row + row_count) of columns [first_column, first_column +
// column_count) into tile rows of the given stride. Eight rows at a time, so that each column
// gives eight words in a row and each tile row is filled in order.
void SpanFormatter::FillTile(std::uint64_t first_row, std::uint64_t row_count,
                             std::uint64_t first_column, std::uint64_t column_count,
                             std::uint64_t stride) {
  const std::uint64_t block_bytes = 4 * layout_.rows;  // from a column's block to the next
  for (std::uint64_t group = 0; group < row_count; group += 8) {
    const std::uint64_t group_rows = std::min<std::uint64_t>(row_count - group, 8);
    std::int32_t* target = tile_.get() + group * stride;
    const unsigned char* group_start = data_ + 4 * (first_row + group);
    const auto word_of = [&](std::uint64_t column) {
      return group_start + (first_column + column) * block_bytes;
    };
    std::uint64_t column = 0;
    if (group_rows == 8) {
      for (; column + 8 <= column_count; column += 8) {
        routines_.transpose(word_of(column), block_bytes, target + column, stride);
      }
    }
    for (; column < column_count; ++column) {
      if (first_column + column + kPrefetchColumns < layout_.columns) {
        __builtin_prefetch(word_of(column + kPrefetchColumns));
      }
      const unsigned char* word = word_of(column);
      for (std::uint64_t r = 0; r < group_rows; ++r) {
        target[r * stride + column] = LoadWord(word + 4 * r);
      }
    }
  }
}

JobPlan::JobPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t values) noexcept
    : rows_(rows),
      columns_(columns),
      rows_per_job_(columns <= values ? values / columns : 1),
      parts_per_row_(columns <= values ? 1 : (columns + values - 1) / values),
      part_columns_(columns <= values ? columns : values) {}

std::uint64_t JobPlan::jobs() const noexcept {
  return parts_per_row_ > 1 ? rows_ * parts_per_row_ : (rows_ + rows_per_job_ - 1) / rows_per_job_;
}

Span JobPlan::operator[](std::uint64_t job) const noexcept {
  if (parts_per_row_ > 1) {
    const std::uint64_t first = job % parts_per_row_ * part_columns_;
    return {job / parts_per_row_, 1, first, std::min(columns_ - first, part_columns_)};
  }
  const std::uint64_t first = job * rows_per_job_;
  return {first, std::min(rows_ - first, rows_per_job_), 0, columns_};
}

}  // namespace qlx
