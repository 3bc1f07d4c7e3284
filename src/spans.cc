// The plan of spans: whole rows, or parts of rows wider than a span.
#include "spans.h"

#include <algorithm>

#include "fields.h"

namespace qlx {

SpanPlan::SpanPlan(std::uint64_t rows, std::uint64_t columns, std::uint64_t values) noexcept
    : rows_(rows), columns_(columns) {
  values = std::max<std::uint64_t>(values, 1);
  if (columns <= values) {
    span_rows_ = std::min(rows, values / columns);
    part_columns_ = columns;
    series_ = 1;
    per_series_ = (rows + span_rows_ - 1) / span_rows_;
  } else {
    // Parts of whole groups of eight, which the transposes and formatters take at once.
    span_rows_ = 1;
    part_columns_ = values >= kFieldGroup ? values / kFieldGroup * kFieldGroup : values;
    series_ = rows;
    per_series_ = (columns + part_columns_ - 1) / part_columns_;
  }
}

Span SpanPlan::operator[](std::uint64_t span) const noexcept {
  if (part_columns_ == columns_) {
    const std::uint64_t first = span * span_rows_;
    return {first, std::min(span_rows_, rows_ - first), 0, columns_};
  }
  const std::uint64_t first = span % per_series_ * part_columns_;
  return {span / per_series_, 1, first, std::min(part_columns_, columns_ - first)};
}

}  // namespace qlx
