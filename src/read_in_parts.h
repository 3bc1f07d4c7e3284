// An input read in parts: the interface through which the row writer reads a file too large
// for the memory the run may take.
#pragma once

#include <cstdint>

namespace qlx {

// An input read a band of rows at a time as its rows are written, by several threads at once,
// and watched, so that the CSV stays a prefix of the text of the file as it was.
class InputReadInParts {
 public:
  // The threads that may read at once, each on a handle of its own where the system gives one.
  virtual unsigned readers() const noexcept = 0;
  // Reads size bytes from offset into buffer, on reader's handle (reader < readers()); a file
  // that ends first is a read beyond its end. Threads read at once with readers of their own.
  virtual void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
                    std::uint64_t offset) = 0;
  // Raises EInOutError when the file may no longer be as it was.
  virtual void CheckUnchanged() = 0;

 protected:
  ~InputReadInParts() = default;
};

}  // namespace qlx
