// The input's snapshot: held whole in memory, read whole by readers of their own, or held open
// and read in parts when it is too large for memory.
#include "input.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "failures.h"
#include "progress.h"
#include "threads.h"

namespace qlx {
namespace {

// Inputs held in memory of at least twice this size are read into their block by several
// threads, each its part: copying from the system's file cache is faster on several cores.
constexpr std::uint64_t kReadPart = std::uint64_t{8} << 20;
// Each thread reads its part in reads of at most this size, counted for the progress line as
// each ends.
constexpr std::uint64_t kCountedRead = std::uint64_t{32} << 20;

}  // namespace

DataBuffer::DataBuffer(platform::Handle input, std::uint64_t size, InputRead how, unsigned readers)
    : input_(input), size_(size), held_(how == InputRead::kHeld), readers_(readers) {
  // An input held in memory is read in a few large reads, which share the input's file.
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

// One read, or parts on up to as many threads as readers, each of kReadPart or more: the first
// failure in the file's order, as one read would have met it. The calling thread reads the first
// part; the others keep off its processor, on which a thread just started often waited for it to
// finish (on two processors, the whole read took as long as one read).
void DataBuffer::ReadHeld() {
  if (size_ == 0 || !held_) return;
  Block<unsigned char> block = AllocateBlockOf<unsigned char>(size_);
  const std::uint64_t parts =
      std::clamp<std::uint64_t>(size_ / kReadPart, 1, std::max(readers_, 1u));
  const std::uint64_t part_size = (size_ / parts + 4095) / 4096 * 4096;
  const int caller = platform::CurrentProcessor();
  const std::vector<std::exception_ptr> failures = DoPartsOnThreads(parts, [&](std::uint64_t part) {
    if (part != 0) platform::AvoidProcessor(caller);
    const std::uint64_t begin = part * part_size, end = std::min(begin + part_size, size_);
    for (std::uint64_t offset = begin; offset < end; offset += kCountedRead) {
      const std::uint64_t size = std::min(kCountedRead, end - offset);
      Read(static_cast<unsigned>(part), block.get() + offset, size, offset);
    }
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  block_ = std::move(block);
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
  CountRead(read);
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
