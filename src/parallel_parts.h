// Work cut into parts that run side by side on threads of their own, failures kept per part.
#pragma once

#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace qlx {

// Runs run_part(0) … run_part(parts - 1), part 0 on this thread and each other on a thread of
// its own (or on this one when no thread is to be had), and returns once all are done: for
// each part, the failure it raised, or none. The caller raises them again on its own thread,
// in the order its work needs.
template <typename RunPart>
std::vector<std::exception_ptr> RunParts(std::uint64_t parts, const RunPart& run_part) {
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](std::uint64_t part) noexcept {
    try {
      run_part(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::jthread> threads;
  threads.reserve(parts > 0 ? parts - 1 : 0);
  for (std::uint64_t part = 1; part < parts; ++part) {
    try {
      threads.emplace_back(run, part);
    } catch (const std::system_error&) {
      run(part);
    }
  }
  if (parts > 0) run(0);
  threads.clear();  // joins them
  return failures;
}

}  // namespace qlx
