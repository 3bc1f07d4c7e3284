// The CSV's output buffer: text in, whole writes of the system's write size out.
#include "text_output.h"

#include <algorithm>
#include <cstring>

namespace qlx {

CsvOutput::CsvOutput(std::uint64_t text_bound)
    : write_size_(platform::WriteSize()),
      text_(AllocateBuffer<char>(std::min<std::uint64_t>(write_size_, text_bound) + kSegmentRoom)),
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

void CsvOutput::Write(std::size_t size) { platform::Write(csv_, text_.get(), size); }

}  // namespace qlx
