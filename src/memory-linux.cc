// Blocks of memory on Linux: large ones aligned to and advised for huge pages.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform.h"

namespace qlx::platform {

namespace {

// Blocks of a huge page or more are aligned to and advised for huge pages: touching them then
// takes a fault per 2 MiB rather than per 4 KiB.
constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

}  // namespace

void* AllocateBlock(std::uint64_t size) noexcept {
  if (size > SIZE_MAX - kHugePage) return nullptr;
  if (size < kHugePage) return std::malloc(static_cast<std::size_t>(size));
  const auto rounded = static_cast<std::size_t>((size + kHugePage - 1) / kHugePage * kHugePage);
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);  // advice only: may be refused
  return block;
}

void FreeBlock(void* block, std::uint64_t) noexcept { std::free(block); }

}  // namespace qlx::platform
