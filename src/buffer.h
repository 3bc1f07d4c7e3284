// Owned arrays from the platform's allocator, which raise EOutOfMemory when there is no memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "failures.h"
#include "platform.h"

namespace qlx {

struct FreeBuffer {
  std::uint64_t size;
  void operator()(void* memory) const noexcept { platform::FreeBlock(memory, size); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], FreeBuffer>;

// count objects, left as they come.
template <typename T>
Buffer<T> AllocateBuffer(std::uint64_t count) {
  const std::uint64_t size = count * sizeof(T);
  void* memory = platform::AllocateBlock(size);
  if (memory == nullptr) RaiseOutOfMemory();
  return Buffer<T>(static_cast<T*>(memory), FreeBuffer{size});
}

// count objects, zeroed.
template <typename T>
Buffer<T> AllocateZeroedBuffer(std::uint64_t count) {
  Buffer<T> buffer = AllocateBuffer<T>(count);
  std::memset(buffer.get(), 0, static_cast<std::size_t>(count * sizeof(T)));
  return buffer;
}

}  // namespace qlx
