// Where formatted text goes: the CSV's own output buffer, written out as it fills, or the text
// of one job in a slot of the ring of threaded writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block.h"
#include "fields.h"
#include "platform.h"

namespace qlx {

// Values formatted between two asks for room, and the room they need: the longest field and a
// line end after each (rows of one column).
inline constexpr std::size_t kSegment = 512;
inline constexpr std::size_t kValueRoom = kMaxFieldBytes + 2;
inline constexpr std::size_t kSegmentRoom = kValueRoom * kSegment + kFieldRoom;

// The most text rows of `columns` fields can take.
inline std::uint64_t TextBound(std::uint64_t rows, std::uint64_t columns) noexcept {
  return rows * columns * kMaxFieldBytes + 2 * rows;
}

// Text is formatted straight into the output: Reserve gives room for a segment's text at the
// end of what is there, and Commit ends the text where the segment's ended.
class TextOutput {
 public:
  virtual char* Reserve() = 0;
  virtual void Commit(char* end) noexcept = 0;

 protected:
  ~TextOutput() = default;
};

// The CSV file's output buffer on the writer's own thread, written out a buffer's worth at a
// time, a fraction of platform::WriteSize().
class CsvOutput final : public TextOutput {
 public:
  // text_bound: the most text there will be, so that the buffer is no larger than it needs.
  explicit CsvOutput(std::uint64_t text_bound);

  // The file that the text goes to, before any.
  void Begin(platform::Handle csv) noexcept { csv_ = csv; }
  char* Reserve() override;
  void Commit(char* end) noexcept override { end_ = end; }
  // Writes out what is left.
  void Flush();

 private:
  void Write(std::size_t size);

  platform::Handle csv_ = platform::kNoHandle;
  std::size_t write_size_;
  Block<char> text_;
  char* end_;
};

// A ring slot's text, which has room for the worst case of its job.
class SlotOutput final : public TextOutput {
 public:
  explicit SlotOutput(char* begin) noexcept : end_(begin) {}
  char* Reserve() noexcept override { return end_; }
  void Commit(char* end) noexcept override { end_ = end; }
  char* end() const noexcept { return end_; }

 private:
  char* end_;
};

// Formats count values in row order, of rows of `columns` columns, into output a segment at a
// time; column (below columns) is the column of values[0] and becomes that of the value after the
// last. Reads values up to the next multiple of kFieldGroup.
void FormatValues(const FieldRoutines& routines, const std::int32_t* values, std::uint64_t count,
                  std::uint64_t columns, std::uint64_t& column, TextOutput& output);

}  // namespace qlx
