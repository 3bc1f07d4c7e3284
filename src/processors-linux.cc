// The processors a Linux process may run on, and which of them its threads use.
#include <sched.h>

#include "platform.h"

namespace qlx::platform {

unsigned ProcessorCount() noexcept {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

int CurrentProcessor() noexcept { return sched_getcpu(); }

bool AvoidProcessor(int processor) noexcept {
  cpu_set_t set;
  if (processor < 0 || processor >= CPU_SETSIZE) return false;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return false;
  if (!CPU_ISSET(processor, &set) || CPU_COUNT(&set) < 2) return false;
  CPU_CLR(processor, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace qlx::platform
