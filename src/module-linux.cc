// The executable's image on Linux: its file name and the code addresses within it.
#include <unistd.h>

#include <cstdint>

#include "platform.h"

extern "C" char __executable_start;  // set by the linker at the start of the loaded image

namespace qlx::platform {

std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0) return 0;
  return CopyFileName({path, static_cast<std::size_t>(length)}, "/", buffer, capacity);
}

std::uint32_t CodeOffset(const void* address) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

}  // namespace qlx::platform
