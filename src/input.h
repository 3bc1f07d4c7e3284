// The input's snapshot: read whole into one block, or held open and read in parts when it is
// too large for the memory the run may take.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "block.h"
#include "platform.h"
#include "read_in_parts.h"

namespace qlx {

// The whole input, released when the run is done with it: a block of its size filled by reads
// on up to `readers` threads or, where the run reads it in parts and the system can watch it,
// the open file itself, read a band of rows at a time as they are written by up to
// `part_readers` threads, each on a file of its own. Such an input is watched: a writer that
// asks for it, or a change of its size or times, before the last row is written fails the run.
class DataBuffer final : public InputReadInParts {
 public:
  // Watches the input when it is read in parts: on a system that reads every input whole, it
  // is read whole.
  DataBuffer(platform::Handle input, std::uint64_t size, bool in_parts, unsigned part_readers);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  bool read_in_parts() const noexcept { return watched_ != nullptr; }
  // Reads the input whole, unless it is read in parts.
  void ReadWhole(unsigned readers);
  // The input read whole; none when it is read in parts.
  const unsigned char* bytes() const noexcept { return block_.get(); }
  // The file read in parts, which the CSV must not be; none when the input was read whole.
  platform::Handle file_read_in_parts() const noexcept {
    return watched_ != nullptr ? watched_->file() : platform::kNoHandle;
  }

  unsigned readers() const noexcept override { return static_cast<unsigned>(files_.size()); }
  void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
            std::uint64_t offset) override;
  void CheckUnchanged() override;
  // After the last row: the file was as it was throughout, and needs no watching any more.
  void CheckLastTime();

 private:
  platform::Handle input_;
  std::uint64_t size_;
  Block<unsigned char> block_;
  std::unique_ptr<platform::WatchedInput> watched_;
  // Each reader's file: one opened anew, or kNoHandle for the watched one. Left open on a
  // failure's way out, as the input is: the end of the process closes them.
  std::vector<platform::Handle> files_;
};

}  // namespace qlx
