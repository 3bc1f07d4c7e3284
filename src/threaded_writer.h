// Rows formatted by workers ahead of the one writer that writes them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "buffer.h"
#include "fields.h"
#include "platform.h"

namespace qlx {

class LargeInput;

// Memory for the slots of text of a threaded run, touched for the first time on a thread of
// its own while the input is read: memory that a process touches first costs a millisecond
// per MiB or more where the host backs it anew (a cloud machine's), and so overlaps the read
// instead of following it.
class SlotMemory {
 public:
  // Prepares as much as the slots of `workers` workers can take, when an input of input_size
  // bytes is written by them and its text can fill the slots; else nothing.
  SlotMemory(std::uint64_t input_size, unsigned workers) noexcept;
  SlotMemory(const SlotMemory&) = delete;
  SlotMemory& operator=(const SlotMemory&) = delete;
  ~SlotMemory();

  // The prepared block, once it is ready, when it holds at least `bytes`; else none.
  Buffer<char> Take(std::size_t bytes);

 private:
  char* block_ = nullptr;
  std::size_t size_ = 0;
  std::thread preparer_;
};

// The CSV text of data's rows cut into jobs, which up to `workers` threads format ahead into
// the slots of an ordered ring, while the calling thread alone writes the slots' text in job
// order, front to back, in writes of the system's write size. It formats itself each job that
// no worker has taken when it comes to it: every job, with no worker to be had. slot_bytes is the
// room of each slot (0 for the usual). A failed write, or a large input that changed, leaves the
// writer; on its way out the ring stops the workers, and nothing else is written. The slots
// take memory's prepared block when it is large enough (memory may be null).
void WriteThreaded(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                   platform::Handle csv, const FieldRoutines& routines, unsigned workers,
                   std::size_t slot_bytes, LargeInput* large, SlotMemory* memory);

}  // namespace qlx
