// Handles of their own for the threads that read an input on Windows.
#include <windows.h>

#include "errors-win32.h"
#include "platform.h"

namespace qlx::platform {

// A handle of its own for each reader, sharing as the input's does: others may read and write
// the file as they could, and a file read in parts stays kept from writers by its own handle.
Handle ReopenForReading(Handle file) noexcept {
  const HANDLE copy =
      ReOpenFile(ToHandle(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  return copy == INVALID_HANDLE_VALUE ? kNoHandle : FromHandle(copy);
}

}  // namespace qlx::platform
