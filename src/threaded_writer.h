// Rows formatted by workers ahead of the one writer that writes them in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields.h"
#include "platform.h"

namespace qlx {

class LargeInput;

// The CSV text of data's rows cut into jobs, which up to `workers` threads format ahead into
// the slots of an ordered ring, while the calling thread alone writes the slots' text in job
// order, front to back, in writes of the system's write size. It formats itself each job that
// no worker has taken when it comes to it: every job, with no worker to be had. slot_bytes is the
// room of each slot (0 for the usual). A failed write, or a large input that changed, leaves the
// writer; on its way out the ring stops the workers, and nothing else is written.
void WriteThreaded(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                   platform::Handle csv, const FieldRoutines& routines, unsigned workers,
                   std::size_t slot_bytes, LargeInput* large);

}  // namespace qlx
