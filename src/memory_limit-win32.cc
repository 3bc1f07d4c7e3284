// The memory a Windows process may take: the machine's physical memory.
#include <windows.h>

#include <cstdint>

#include "platform.h"

namespace qlx::platform {

MemoryBudget TakeMemoryBudget() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return {GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : UINT64_MAX, kNoHandle};
}

void ReleaseMemoryBudget(Handle) noexcept {}

}  // namespace qlx::platform
