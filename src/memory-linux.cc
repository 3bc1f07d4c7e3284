// Blocks of memory on Linux: mid-sized ones mapped with their pages in place, large ones aligned
// to and advised for huge pages.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform.h"

namespace qlx::platform {

namespace {

// Blocks of a huge page or more are aligned to and advised for huge pages: touching them then
// takes a fault per 2 MiB rather than per 4 KiB.
constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;
// Blocks from this size up to a huge page (the input of a small file, the CSV's output buffer,
// a tile) are mapped with every page in place: one system call fills them, where touching them
// took a fault for each page, and a fault costs microseconds in a virtual machine. Every page of
// such a block is written. Smaller ones come from the C library's heap, whose pages are reused.
constexpr std::uint64_t kMappedBlock = std::uint64_t{64} << 10;

// Past a block's last whole huge page, fewer bytes than this take pages of the usual size.
constexpr std::uint64_t kFewBytesPast = std::uint64_t{256} << 10;

bool Mapped(std::uint64_t size) noexcept { return size >= kMappedBlock && size < kHugePage; }

std::size_t Rounded(std::uint64_t size) noexcept {
  return static_cast<std::size_t>((size + kHugePage - 1) / kHugePage * kHugePage);
}

// A block of a huge page or more: mapped with a huge page to spare and trimmed to the aligned
// part, so that its alignment takes no address space once it is made (the C library's aligned
// blocks keep the spare part mapped, which a tight address space limit counts).
void* AllocateAligned(std::uint64_t size) noexcept {
  const std::size_t rounded = Rounded(size);
  const std::size_t spare = static_cast<std::size_t>(kHugePage);
  void* area =
      mmap(nullptr, rounded + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + spare - 1) / spare * spare;
  // A trim that fails leaves a part mapped that nothing uses: no more.
  if (aligned > start) munmap(area, aligned - start);
  if (start + spare > aligned) {
    munmap(reinterpret_cast<void*>(aligned + rounded), start + spare - aligned);
  }
  void* block = reinterpret_cast<void*>(aligned);
  // Advice only, which may be refused. A few bytes past the block's last whole huge page (a
  // band's words of room past its values) take pages of the usual size: a huge one would make
  // them 2 MiB of memory. More of them take a huge page, which saves them a fault a page.
  const auto whole = static_cast<std::size_t>(size / kHugePage * kHugePage);
  const bool few_past = size - whole < kFewBytesPast;
  madvise(block, few_past ? whole : rounded, MADV_HUGEPAGE);
  if (few_past && whole < rounded) {
    madvise(static_cast<char*>(block) + whole, rounded - whole, MADV_NOHUGEPAGE);
  }
  return block;
}

}  // namespace

void* AllocateBlock(std::uint64_t size) noexcept {
  if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
  if (Mapped(size)) {
    void* block = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  if (size < kHugePage) return std::malloc(static_cast<std::size_t>(size));
  return AllocateAligned(size);
}

void FreeBlock(void* block, std::uint64_t size) noexcept {
  if (block == nullptr) return;
  if (Mapped(size)) {
    munmap(block, static_cast<std::size_t>(size));
  } else if (size < kHugePage) {
    std::free(block);
  } else {
    munmap(block, Rounded(size));
  }
}

}  // namespace qlx::platform
