// The executable's image on Windows: its file name and the code addresses within it.
#include <windows.h>

#include <cstdint>

#include "platform.h"

namespace qlx::platform {

std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0) return 0;
  return CopyFileName({path, length}, "\\/:", buffer, capacity);
}

std::uint32_t CodeOffset(const void* address) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
}

}  // namespace qlx::platform
