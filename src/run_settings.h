// How a run uses the machine: its threads, and the ways to reading in parts that tests take.
#pragma once

#include <cstdint>

namespace qlx {

// How a run uses the machine; the output is the same whatever they are.
struct RunSettings {
  // Threads that read an input's bands from its file, each on a file of its own.
  unsigned readers;
  // Threads that format rows ahead of the one that writes them; 0 formats on that one.
  unsigned workers;
  // Every input read in parts, whatever the memory (the tests' way to that path with small
  // files), in no more than in_parts_bytes where that is not 0.
  bool always_in_parts = false;
  std::uint64_t in_parts_bytes = 0;
  // The memory budget instead of the system's, where it is not 0: the tests' way to a limit on
  // a system that sets none for them.
  std::uint64_t budget_bytes = 0;
};

// Threads for the processors the process may use.
RunSettings DefaultRunSettings() noexcept;

}  // namespace qlx
