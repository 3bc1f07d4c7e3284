// The run's settings from the machine: its processors.
#include "run_settings.h"

#include "platform.h"

namespace qlx {
namespace {

// Workers beyond this many slow the writer's copies more than they help it: a fourth slowed
// rows of 8 columns, and made only rows of 65,536 columns quicker. Readers are as many as the
// processors up to this many, whose buffers a run read whole takes beside its input.
constexpr unsigned kMaxWorkers = 3;
constexpr unsigned kMaxReaders = 16;

}  // namespace

RunSettings DefaultRunSettings() noexcept {
  const unsigned processors = platform::ProcessorCount();
  // One processor is the writer's; the others format ahead of it.
  const unsigned workers = processors - 1 < kMaxWorkers ? processors - 1 : kMaxWorkers;
  // An input's bands are read on every processor: they take many small reads, each a system
  // call's worth of time, and their placing in row order takes as long again.
  return {.readers = processors < kMaxReaders ? processors : kMaxReaders, .workers = workers};
}

}  // namespace qlx
