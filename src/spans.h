// Stretches of the CSV's rows, and the plan that cuts an input's rows into them: the bands read
// into memory at once, and the jobs that a band's text is cut into.
#pragma once

#include <cstdint>

namespace qlx {

// Rows [first_row, first_row + row_count) of columns [first_column, first_column + column_count).
struct Span {
  std::uint64_t first_row, row_count, first_column, column_count;
};

// Rows of `columns` columns cut into spans of at most `values` values: whole rows, or, where a
// row alone holds more, parts of one row, of a multiple of eight columns but the last of each
// row. The spans come in series whose last span alone may be smaller: all spans of whole rows,
// or the parts of each row.
class SpanPlan {
 public:
  SpanPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t values) noexcept;

  std::uint64_t spans() const noexcept { return series_ * per_series_; }
  Span operator[](std::uint64_t span) const noexcept;
  std::uint64_t per_series() const noexcept { return per_series_; }
  bool last_of_series(std::uint64_t span) const noexcept {
    return span % per_series_ == per_series_ - 1;
  }
  std::uint64_t rows() const noexcept { return rows_; }
  std::uint64_t columns() const noexcept { return columns_; }

 private:
  std::uint64_t rows_, columns_;
  std::uint64_t span_rows_;     // whole rows: rows a span; parts: 1
  std::uint64_t part_columns_;  // columns a span
  std::uint64_t series_, per_series_;
};

}  // namespace qlx
