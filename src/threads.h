// Threads where the system gives them: a thread started or none, and work done in parts side by
// side with each part's failure kept for the caller.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qlx {

// The stack of each thread the program starts (the system's default is its stack limit, 8 MiB
// of address space a thread): its threads read, format and wait, in frames of a few KiB, and
// readers on every processor then fit a tight address space.
inline constexpr std::uint64_t kThreadStackBytes = 256 * 1024;

// A thread running task, or none (not joinable) where the system gives none, for want of
// threads or of memory for one: a thread that cannot start is one fewer, never a failure, and
// the caller does its work another way.
template <typename Task>
std::thread ThreadOrNone(Task&& task) noexcept {
  try {
    return std::thread(std::forward<Task>(task));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return std::thread();
}

// Does do_part(0) … do_part(parts - 1), part 0 on this thread and each other on a thread of its
// own (or on this one when no thread is to be had), and returns once all are done: for each
// part, the failure it raised, or none. The caller raises them again on its own thread, in the
// order its work needs.
template <typename DoPart>
std::vector<std::exception_ptr> DoPartsOnThreads(std::uint64_t parts, const DoPart& do_part) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(parts));
  const auto part_of = [&](std::uint64_t part) noexcept {
    try {
      do_part(part);
    } catch (...) {
      failures[static_cast<std::size_t>(part)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(parts > 0 ? parts - 1 : 0));
  for (std::uint64_t part = 1; part < parts; ++part) {
    std::thread thread = ThreadOrNone([&part_of, part] { part_of(part); });
    if (thread.joinable()) {
      threads.push_back(std::move(thread));
    } else {
      part_of(part);
    }
  }
  if (parts > 0) part_of(0);
  for (std::thread& thread : threads) thread.join();
  return failures;
}

}  // namespace qlx
