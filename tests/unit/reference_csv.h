// The obvious CSV text, written with std::to_chars one field at a time, that the program's own
// formatting is checked against (unit tests and fuzz targets).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qlx::testing {

// Writes value in decimal and "; " at out (13 bytes at most); returns the end.
inline char* WriteReferenceField(std::int32_t value, char* out) {
  out = std::to_chars(out, out + 11, value).ptr;
  std::memcpy(out, "; ", 2);
  return out + 2;
}

inline std::string ReferenceField(std::int32_t value) {
  char field[16];
  return std::string(field, WriteReferenceField(value, field));
}

// The fields of values, the first of them in the given column of rows of `columns` fields, with
// a line end after the last field of each row.
inline std::string ReferenceFields(const std::vector<std::int32_t>& values, std::uint64_t columns,
                                   std::uint64_t column) {
  std::string text;
  for (const std::int32_t value : values) {
    text += ReferenceField(value);
    if (++column == columns) {
      column = 0;
      text += "\r\n";
    }
  }
  return text;
}

// The CSV of a QLX file's bytes: every row, every column, each word read where it lies. Into
// text, whose room is kept for the next call.
inline void ReferenceCsv(const unsigned char* data, std::size_t size, std::int32_t column_count,
                         std::string& text) {
  text.clear();
  if (column_count <= 0) return;
  const auto columns = static_cast<std::size_t>(column_count);
  const std::size_t rows = size / 4 / columns;
  text.resize(rows * (13 * columns + 2));
  char* out = text.data();
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < columns; ++column) {
      const unsigned char* word = data + 4 * (column * rows + row);
      const auto bits = static_cast<std::uint32_t>(word[0] | word[1] << 8 | word[2] << 16) |
                        static_cast<std::uint32_t>(word[3]) << 24;
      out = WriteReferenceField(static_cast<std::int32_t>(bits), out);
    }
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
  text.resize(static_cast<std::size_t>(out - text.data()));
}

inline std::string ReferenceCsv(const unsigned char* data, std::size_t size,
                                std::int32_t column_count) {
  std::string text;
  ReferenceCsv(data, size, column_count, text);
  return text;
}

}  // namespace qlx::testing
