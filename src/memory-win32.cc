// Blocks of memory on Windows, from the C library's heap.
#include <cstdint>
#include <cstdlib>

#include "platform.h"

namespace qlx::platform {

void* AllocateBlock(std::uint64_t size) noexcept {
  return size > SIZE_MAX ? nullptr : std::malloc(static_cast<std::size_t>(size));
}

void FreeBlock(void* block, std::uint64_t) noexcept { std::free(block); }

}  // namespace qlx::platform
