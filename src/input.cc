// The input's snapshot: read whole into one block, or held open and read in parts when it is
// too large for memory.
#include "input.h"

#include <exception>
#include <utility>
#include <vector>

#include "failures.h"
#include "progress.h"
#include "threads.h"

namespace qlx {
namespace {

// Inputs of at least twice this size are read by several threads, each its part of the block:
// copying from the system's file cache is faster on several cores.
constexpr std::uint64_t kReadPart = std::uint64_t{8} << 20;
// Each thread reads its part in reads of at most this size, counted for the progress line as
// each ends.
constexpr std::uint64_t kCountedRead = std::uint64_t{32} << 20;

// Reads size bytes at offset, as platform::ReadAt does, a counted read at a time.
std::uint64_t ReadCounted(platform::Handle input, unsigned char* buffer, std::uint64_t size,
                          std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t wanted = size - done < kCountedRead ? size - done : kCountedRead;
    const std::uint64_t read = platform::ReadAt(input, buffer + done, wanted, offset + done);
    CountRead(read);
    done += read;
    if (read < wanted) break;
  }
  return done;
}

// Reads the whole input into block, in parts on a few threads when it is large; returns the
// count of bytes read, smaller than size when the file ends early.
std::uint64_t ReadBlock(platform::Handle input, unsigned char* block, std::uint64_t size,
                        unsigned threads) {
  std::uint64_t parts = size / kReadPart;
  parts = parts < 1 ? 1 : parts > threads ? threads : parts;
  if (parts == 1) return ReadCounted(input, block, size, 0);
  struct Part {
    std::uint64_t offset, size, read = 0;
  };
  std::vector<Part> plan;
  const std::uint64_t part_size = (size / parts + 4095) / 4096 * 4096;
  for (std::uint64_t offset = 0; offset < size; offset += part_size) {
    plan.push_back({offset, size - offset < part_size ? size - offset : part_size});
  }
  const std::vector<std::exception_ptr> failures =
      DoPartsOnThreads(plan.size(), [&](std::uint64_t i) {
        Part& part = plan[i];
        part.read = ReadCounted(input, block + part.offset, part.size, part.offset);
      });
  // The first failure in the file's order, as one read would have met it.
  std::uint64_t read = 0;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (failures[i]) std::rethrow_exception(failures[i]);
    read += plan[i].read;
    if (plan[i].read < plan[i].size) break;
  }
  return read;
}

}  // namespace

DataBuffer::DataBuffer(platform::Handle input, std::uint64_t size, bool in_parts,
                       unsigned part_readers)
    : input_(input), size_(size) {
  // A file that some process has open for writing may change under the run, whatever its
  // times say: refused then as a file in use, before any CSV is touched.
  if (size == 0 || !in_parts || (watched_ = platform::WatchInput(input, size)) == nullptr) return;
  files_.assign(part_readers > 0 ? part_readers : 1, platform::kNoHandle);
  for (platform::Handle& file : files_) {
    file = platform::ReopenForReading(watched_->file());
    if (file == platform::kNoHandle) break;  // the others share the watched file too
  }
}

void DataBuffer::ReadWhole(unsigned readers) {
  if (size_ == 0 || watched_ != nullptr) return;
  block_ = AllocateBlockOf<unsigned char>(size_);
  if (ReadBlock(input_, block_.get(), size_, readers) != size_) RaiseInOutError(kReadBeyondEnd);
}

void DataBuffer::Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
                      std::uint64_t offset) {
  const platform::Handle file = reader < files_.size() ? files_[reader] : platform::kNoHandle;
  const std::uint64_t read = file != platform::kNoHandle
                                 ? platform::ReadAt(file, buffer, size, offset)
                                 : watched_->Read(buffer, size, offset);
  if (read != size) RaiseInOutError(kReadBeyondEnd);
}

void DataBuffer::CheckUnchanged() {
  if (watched_->Changed()) RaiseInOutError(kInputChanged);
}

void DataBuffer::CheckLastTime() {
  if (watched_ == nullptr) return;
  CheckUnchanged();
  for (platform::Handle& file : files_) {
    if (file != platform::kNoHandle) platform::CloseInput(std::exchange(file, platform::kNoHandle));
  }
  watched_->Close();
}

}  // namespace qlx
