// Owned blocks of objects in the platform's memory, which raise EOutOfMemory when there is none.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "failures.h"
#include "platform.h"

namespace qlx {

// Gives a block of size bytes back to the platform.
struct BlockDeleter {
  std::uint64_t size;
  void operator()(void* memory) const noexcept { platform::FreeBlock(memory, size); }
};
template <typename T>
using Block = std::unique_ptr<T[], BlockDeleter>;

// count objects, left as they come.
template <typename T>
Block<T> AllocateBlockOf(std::uint64_t count) {
  const std::uint64_t size = count * sizeof(T);
  void* memory = platform::AllocateBlock(size);
  if (memory == nullptr) RaiseOutOfMemory();
  return Block<T>(static_cast<T*>(memory), BlockDeleter{size});
}

// count objects, zeroed.
template <typename T>
Block<T> AllocateZeroedBlockOf(std::uint64_t count) {
  Block<T> block = AllocateBlockOf<T>(count);
  std::memset(block.get(), 0, static_cast<std::size_t>(count * sizeof(T)));
  return block;
}

}  // namespace qlx
