// The memory a Windows process may use: the machine's physical memory.
#include <windows.h>

#include <cstdint>

#include "platform.h"

namespace qlx::platform {

std::uint64_t UsableMemory() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace qlx::platform
