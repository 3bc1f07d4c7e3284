// The CSV's output buffer (text in, writes of its whole size out), and values formatted into an
// output a segment at a time.
#include "text_output.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "progress.h"

namespace qlx {
namespace {

// The writer formats into this buffer and writes it out again and again: one that stays in the
// processor's second-level cache is copied into the file cache faster than one of the system's
// write size, and takes fewer page faults of fresh memory. Smaller ones took more time in the
// writes themselves on large inputs.
constexpr std::size_t kOutputBufferBytes = std::size_t{256} << 10;

}  // namespace

CsvOutput::CsvOutput(std::uint64_t text_bound)
    : write_size_(std::min(platform::WriteSize(), kOutputBufferBytes)),
      text_(AllocateBlockOf<char>(std::min<std::uint64_t>(write_size_, text_bound) + kSegmentRoom)),
      end_(text_.get()) {}

char* CsvOutput::Reserve() {
  if (end_ >= text_.get() + write_size_) {
    Write(write_size_);
    // What went past the write size starts the next write.
    end_ -= write_size_;
    std::memmove(text_.get(), text_.get() + write_size_,
                 static_cast<std::size_t>(end_ - text_.get()));
  }
  return end_;
}

void CsvOutput::Flush() {
  Write(static_cast<std::size_t>(end_ - text_.get()));
  end_ = text_.get();
}

void CsvOutput::Write(std::size_t size) {
  platform::Write(csv_, text_.get(), size);
  CountWritten(size);
}

// A segment's text fits the room an output reserves.
void FormatValues(const FieldRoutines& routines, const std::int32_t* values, std::uint64_t count,
                  std::uint64_t columns, std::uint64_t& column, TextOutput& output) {
  for (std::uint64_t done = 0; done < count; done += kSegment) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kSegment));
    assert(FieldTextRoom(length, columns, column) <= kSegmentRoom);
    output.Commit(routines.format(values + done, length, columns, column, output.Reserve()));
  }
}

}  // namespace qlx
