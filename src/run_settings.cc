// The run's settings from the machine: its processors.
#include "run_settings.h"

#include "platform.h"

namespace qlx {
namespace {

// Readers of a whole input beyond this many no longer read faster. Workers beyond this many
// slow the writer's copies more than they help it: a fourth slowed rows of 8 columns, and made
// only rows of 65,536 columns quicker.
constexpr unsigned kMaxReaders = 4;
constexpr unsigned kMaxWorkers = 3;

}  // namespace

RunSettings DefaultRunSettings() noexcept {
  const unsigned processors = platform::ProcessorCount();
  // One processor is the writer's; the others format ahead of it.
  const unsigned workers = processors - 1 < kMaxWorkers ? processors - 1 : kMaxWorkers;
  // An input read in parts is read on every processor: its bands take many small reads, each a
  // system call's worth of time.
  return {.readers = processors < kMaxReaders ? processors : kMaxReaders,
          .part_readers = processors,
          .workers = workers};
}

}  // namespace qlx
