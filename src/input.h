// The input's snapshot: held whole in memory, read whole into row order by readers of their
// own, or held open and read in parts when it is too large for the memory the run may take.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "block.h"
#include "platform.h"
#include "read_in_parts.h"

namespace qlx {

// How a run reads its input.
enum class InputRead {
  kHeld,     // into one block of its size, by one read (small inputs, or no thread to share)
  kWhole,    // whole, before the CSV is touched, by readers each on a file of its own
  kInParts,  // a band at a time as its rows are written, held open and watched
};

// The whole input, released when the run is done with it: a block of its size, or the open
// file read by up to `readers` threads, each on a file of its own. An input read in parts is
// watched: a writer that asks for it, or a change of its size or times, before the last row is
// written fails the run.
class DataBuffer final : public InputReadInParts {
 public:
  // Watches the input when it is read in parts: on a system that cannot watch it, it is read
  // whole.
  DataBuffer(platform::Handle input, std::uint64_t size, InputRead how, unsigned readers);
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;

  bool read_in_parts() const noexcept { return watched_ != nullptr; }
  // Reads an input held in memory into its block.
  void ReadHeld();
  // Closes the input as it was opened, once the run has read what it reads of it before the
  // CSV: an input read whole, with its readers' files; the file read in parts and its
  // readers' files stay open until CheckLastTime.
  void CloseInput();
  // The file read in parts, which the CSV must not be; none when the input was read whole.
  platform::Handle file_read_in_parts() const noexcept {
    return watched_ != nullptr ? watched_->file() : platform::kNoHandle;
  }

  const unsigned char* held() const noexcept override { return block_.get(); }
  unsigned readers() const noexcept override { return static_cast<unsigned>(files_.size()); }
  void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
            std::uint64_t offset) override;
  void CheckUnchanged() override;
  // After the last row: the file was as it was throughout, and needs no watching any more.
  void CheckLastTime();

 private:
  void CloseReaders();

  platform::Handle input_;
  std::uint64_t size_;
  bool held_;
  unsigned readers_;
  Block<unsigned char> block_;
  std::unique_ptr<platform::WatchedInput> watched_;
  // Each reader's file: one opened anew, or kNoHandle for the input (or the watched file)
  // itself. Left open on a failure's way out, as the input is: the end of the process closes
  // them.
  std::vector<platform::Handle> files_;
};

}  // namespace qlx
