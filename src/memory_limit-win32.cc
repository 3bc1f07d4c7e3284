// The memory a Windows process may take: the machine's physical memory, within the limits of
// the job object it runs in.
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <cstdint>

#include "platform.h"

namespace qlx::platform {
namespace {

std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) noexcept { return a < b ? a : b; }
std::uint64_t Less(std::uint64_t limit, std::uint64_t used) noexcept {
  return limit > used ? limit - used : 0;
}

// The job's memory limit less the most its processes have committed together (the system says
// no less of the job's memory), and its limit for a process less what this one has committed.
// No limit where the process is in no job or its job sets none.
std::uint64_t RoomWithinJob() noexcept {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                 nullptr)) {
    return UINT64_MAX;
  }
  const DWORD flags = limits.BasicLimitInformation.LimitFlags;
  std::uint64_t room = UINT64_MAX;
  if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
    room = Less(limits.JobMemoryLimit, limits.PeakJobMemoryUsed);
  }
  if ((flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    const std::uint64_t committed =
        K32GetProcessMemoryInfo(GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters)
            ? counters.PrivateUsage
            : limits.PeakProcessMemoryUsed;
    room = Smaller(room, Less(limits.ProcessMemoryLimit, committed));
  }
  return room;
}

}  // namespace

// Physical memory, not the memory available now, which would move an input between being read
// whole and in parts from one run to the next.
MemoryBudget TakeMemoryBudget() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  const std::uint64_t physical = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : UINT64_MAX;
  return {Smaller(physical, RoomWithinJob()), kNoHandle};
}

void ReleaseMemoryBudget(Handle) noexcept {}

}  // namespace qlx::platform
