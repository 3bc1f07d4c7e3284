// The run's settings from the machine: its usable memory and its processors.
#include "run_settings.h"

#include "platform.h"

namespace qlx {
namespace {

// Readers beyond this many no longer read faster. Workers beyond this many slow the writer's
// copies more than they help it: a fourth took 8 columns from 1.092 to 1.134 of the bound, and
// made only rows of 65,536 columns quicker (1.07 times as long with three).
constexpr unsigned kMaxReaders = 4;
constexpr unsigned kMaxWorkers = 3;

}  // namespace

RunSettings DefaultRunSettings() noexcept {
  const unsigned processors = platform::ProcessorCount();
  const std::uint64_t memory = platform::UsableMemory();
  // One processor is the writer's; the others format ahead of it.
  const unsigned workers = processors - 1 < kMaxWorkers ? processors - 1 : kMaxWorkers;
  return {.read_whole_up_to = memory > 0 ? memory / 2 : UINT64_MAX,
          .readers = processors < kMaxReaders ? processors : kMaxReaders,
          .workers = workers};
}

}  // namespace qlx
