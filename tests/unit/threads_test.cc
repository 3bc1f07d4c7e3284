#include "threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace qlx {
namespace {

// A task that cannot be handed to a thread: moving it needs memory that is not to be had, as
// making a thread's state can.
struct TaskWithoutMemory {
  TaskWithoutMemory() = default;
  TaskWithoutMemory(const TaskWithoutMemory&) { throw std::bad_alloc(); }
  TaskWithoutMemory(TaskWithoutMemory&&) { throw std::bad_alloc(); }
  void operator()() const {}
};

TEST(Threads, AThreadWithoutMemoryIsNoneNotAFailure) {
  std::thread none = ThreadOrNone(TaskWithoutMemory());
  EXPECT_FALSE(none.joinable());
  std::atomic<bool> ran{false};
  std::thread one = ThreadOrNone([&ran] { ran = true; });
  ASSERT_TRUE(one.joinable());
  one.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace qlx
