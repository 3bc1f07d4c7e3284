// The input's snapshot: held whole in memory, read whole by readers of their own, or held open
// and read in parts when it is too large for memory.
#include "input.h"

#include <algorithm>
#include <utility>

#include "failures.h"

namespace qlx {

DataBuffer::DataBuffer(platform::Handle input, std::uint64_t size, InputRead how, unsigned readers)
    : input_(input), size_(size), held_(how == InputRead::kHeld) {
  if (size == 0 || held_) return;
  // A file that some process has open for writing may change under the run, whatever its
  // times say: refused then as a file in use, before any CSV is touched.
  if (how == InputRead::kInParts && (watched_ = platform::WatchInput(input, size)) == nullptr) {
    held_ = true;
    return;
  }
  files_.assign(readers > 0 ? readers : 1, platform::kNoHandle);
  const platform::Handle file = watched_ != nullptr ? watched_->file() : input;
  for (platform::Handle& own : files_) {
    own = platform::ReopenForReading(file);
    if (own == platform::kNoHandle) break;  // the others share the file too
  }
}

void DataBuffer::ReadHeld() {
  if (size_ == 0 || !held_) return;
  block_ = AllocateBlockOf<unsigned char>(size_);
  if (platform::ReadAt(input_, block_.get(), size_, 0) != size_) RaiseInOutError(kReadBeyondEnd);
}

void DataBuffer::Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
                      std::uint64_t offset) {
  if (block_ != nullptr) {
    std::copy_n(block_.get() + offset, size, buffer);
    return;
  }
  const platform::Handle own = reader < files_.size() ? files_[reader] : platform::kNoHandle;
  const std::uint64_t read = own != platform::kNoHandle
                                 ? platform::ReadAt(own, buffer, size, offset)
                             : watched_ != nullptr ? watched_->Read(buffer, size, offset)
                                                   : platform::ReadAt(input_, buffer, size, offset);
  if (read != size) RaiseInOutError(kReadBeyondEnd);
}

void DataBuffer::CheckUnchanged() {
  if (watched_ != nullptr && watched_->Changed()) RaiseInOutError(kInputChanged);
}

void DataBuffer::CloseReaders() {
  for (platform::Handle& file : files_) {
    if (file != platform::kNoHandle) platform::CloseInput(std::exchange(file, platform::kNoHandle));
  }
  files_.clear();
}

void DataBuffer::CloseInput() {
  if (watched_ == nullptr) CloseReaders();
  platform::CloseInput(input_);
}

void DataBuffer::CheckLastTime() {
  if (watched_ == nullptr) return;
  CheckUnchanged();
  CloseReaders();
  watched_->Close();
}

}  // namespace qlx
