// The input as the row writer reads it: held whole in memory, or read from its file a part at
// a time by several threads at once.
#pragma once

#include <cstdint>

namespace qlx {

// An input whose rows are read into row order a band at a time: from memory where it is held
// there whole, else from its file, by several threads at once. An input read in parts is read
// as its rows are written, and watched, so that the CSV stays a prefix of the text of the file
// as it was.
class InputReadInParts {
 public:
  // The whole input where it is held in memory; none where it is read from its file.
  virtual const unsigned char* held() const noexcept = 0;
  // The threads that may read at once, each on a handle of its own where the system gives one.
  virtual unsigned readers() const noexcept = 0;
  // Reads size bytes from offset into buffer, on reader's handle (reader < readers()); a file
  // that ends first is a read beyond its end. Threads read at once with readers of their own.
  virtual void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
                    std::uint64_t offset) = 0;
  // Raises EInOutError when the file read in parts may no longer be as it was.
  virtual void CheckUnchanged() = 0;

 protected:
  ~InputReadInParts() = default;
};

}  // namespace qlx
