// The CSV's rows as the writers see them: spans of text, the layout of the tiles that column
// blocks are copied into in row order, the formatter of spans, and the plan that cuts the text
// into jobs.
#pragma once

#include <cstdint>

#include "block.h"
#include "fields.h"
#include "text_output.h"

namespace qlx {

// A stretch of the CSV text: whole rows, or part of one row.
struct Span {
  std::uint64_t first_row, row_count, first_column, column_count;
};

// The most text rows of `columns` fields can take.
inline std::uint64_t TextBound(std::uint64_t rows, std::uint64_t columns) noexcept {
  return rows * columns * kMaxFieldBytes + 2 * rows;
}

// Input words copied into a tile at a time: a tile that stays in the processor's second-level
// cache or, for wide rows, kWideTileRows rows, so that each column block is read that many
// words at a time.
inline constexpr std::uint64_t kTileWords = 16 * 1024;
inline constexpr std::uint64_t kWideTileRows = 16;
inline constexpr std::uint64_t kMaxTileWords = 1024 * 1024;

// How rows are laid out in row order in a tile: narrow rows packed one after another, wider
// ones padded to a row stride that is no power of two, rows longer than the tile in parts.
struct TileLayout {
  TileLayout(std::uint64_t row_count, std::uint64_t column_count, std::uint64_t max_tile_words);

  std::uint64_t rows, columns;
  bool packed;
  std::uint64_t stride;      // words from one tile row to the next
  std::uint64_t tile_words;  // the tile's words (its block holds a group more: see SpanFormatter)
  std::uint64_t tile_rows;   // 0: a row is longer than the tile, and goes in parts
};

// Turns spans of a QLX file's rows into text, a tile at a time: the work of a worker on its
// own tile, or of the writer itself without workers.
class SpanFormatter {
 public:
  SpanFormatter(const unsigned char* data, const TileLayout& layout, const FieldRoutines& routines);

  void Format(const Span& span, TextOutput& output);

 private:
  // Rows that fit the tile, copied into it as many at a time as it holds.
  void FormatWholeRows(const Span& span, TextOutput& output);
  // Parts of rows, or rows longer than the tile: one row at a time, a tile's worth at a time.
  void FormatRowParts(const Span& span, TextOutput& output);
  void FormatValues(const std::int32_t* values, std::uint64_t count, std::uint64_t& column,
                    TextOutput& output);
  void FillTile(std::uint64_t first_row, std::uint64_t row_count, std::uint64_t first_column,
                std::uint64_t column_count, std::uint64_t stride);

  const unsigned char* data_;
  TileLayout layout_;
  FieldRoutines routines_;
  Block<std::int32_t> tile_;
};

// The CSV cut into jobs of at most `values` values each: whole rows, or parts of a row when a
// row holds more.
class JobPlan {
 public:
  JobPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t values) noexcept;

  std::uint64_t jobs() const noexcept;
  Span operator[](std::uint64_t job) const noexcept;

 private:
  std::uint64_t rows_, columns_, rows_per_job_, parts_per_row_, part_columns_;
};

}  // namespace qlx
