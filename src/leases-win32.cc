// Inputs read in parts on Windows: none, every input is read whole.
#include <memory>

#include "platform.h"

namespace qlx::platform {

// Inputs are always read whole, so that a conversion never depends on a file that another
// process may change: one too large for memory fails with Out of memory.
std::unique_ptr<WatchedInput> WatchInput(Handle, std::uint64_t) { return nullptr; }

}  // namespace qlx::platform
