// Handles of their own for the threads that read an input in parts on Windows: none, every
// input is read whole.
#include "platform.h"

namespace qlx::platform {

Handle ReopenForReading(Handle) noexcept { return kNoHandle; }

}  // namespace qlx::platform
