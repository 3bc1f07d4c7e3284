// How a run uses the machine: the memory it may take and its threads.
#pragma once

#include <cstdint>

namespace qlx {

// How a run uses the machine; the output is the same whatever they are.
struct RunSettings {
  // Inputs up to this size are read whole; larger ones, which would not fit in the memory the
  // process may use beside everything else, are read a band of rows at a time.
  std::uint64_t read_whole_up_to;
  // Threads that read a large input, each a part of it.
  unsigned readers;
  // Threads that format rows ahead of the one that writes them; 0 formats on that one.
  unsigned workers;
  // Where set, a further limit on read_whole_up_to for inputs larger than kReadWholeUnasked,
  // asked for only for them.
  std::uint64_t (*read_whole_limit)() noexcept = nullptr;
};

// Inputs up to this size are read whole without asking the system for the memory the process
// may use: less than any process needs to run, where asking takes a run as long as converting
// a few thousand values.
inline constexpr std::uint64_t kReadWholeUnasked = std::uint64_t{4} << 20;

// Threads for the processors this process may run on; inputs read whole up to half the memory
// it may use.
RunSettings DefaultRunSettings() noexcept;

// The size up to which an input of input_size bytes is read whole under settings.
std::uint64_t ReadWholeUpTo(const RunSettings& settings, std::uint64_t input_size) noexcept;

}  // namespace qlx
