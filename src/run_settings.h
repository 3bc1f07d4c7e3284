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
};

// Half the memory this process may use, and threads for the processors it may run on.
RunSettings DefaultRunSettings() noexcept;

}  // namespace qlx
