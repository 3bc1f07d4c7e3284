// The input's snapshot: read whole into one block, or held open and read in parts when it is
// too large for memory.
#pragma once

#include <cstdint>
#include <memory>

#include "buffer.h"
#include "platform.h"
#include "row_writer.h"

namespace qlx {

// The whole input, released when the run is done with it: a block of its size filled by reads
// on up to `readers` threads or, for an input larger than read_whole_up_to, the open file
// itself, read a band of rows at a time as they are written. Such an input is watched: a
// writer that asks for it, or a change of its size or times, before the last row is written
// fails the run.
class DataBuffer final : public LargeInput {
 public:
  DataBuffer(platform::Handle input, std::uint64_t size, std::uint64_t read_whole_up_to,
             unsigned readers);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  // The input read whole; none when it is read in parts.
  const unsigned char* bytes() const noexcept { return block_.get(); }
  // The file read in parts, which the CSV must not be; none when the input was read whole.
  platform::Handle file_read_in_parts() const noexcept {
    return watched_ != nullptr ? watched_->file() : platform::kNoHandle;
  }
  // The input to hand the row writer: itself when it is read in parts, none when read whole.
  LargeInput* large() noexcept { return watched_ != nullptr ? this : nullptr; }

  void Read(unsigned char* buffer, std::uint64_t size, std::uint64_t offset) override;
  void CheckUnchanged() override;
  // After the last row: the file was as it was throughout, and needs no watching any more.
  void CheckLastTime();

 private:
  Buffer<unsigned char> block_;
  std::unique_ptr<platform::WatchedInput> watched_;
};

}  // namespace qlx
