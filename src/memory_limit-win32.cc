// The memory a Windows process may take: the machine's physical memory, within the limits of
// the job object it runs in. Runs in one job take no hold of each other's and watch nothing of
// each other: each takes the job's room as it finds it.
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform.h"

namespace qlx::platform {
namespace {

std::uint64_t Less(std::uint64_t limit, std::uint64_t used) noexcept {
  return limit > used ? limit - used : 0;
}

class WindowsMemoryLimits final : public MemoryLimits {
 public:
  // Physical memory, not the memory available now, which would move an input between being
  // read whole and in parts from one run to the next. The job's memory limit less the most its
  // processes have committed together (the system says no less of the job's memory), and its
  // limit for a process less what this one has committed.
  MemoryRoom Room() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    MemoryRoom room;
    if (GlobalMemoryStatusEx(&status)) room.physical = status.ullTotalPhys;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
      return room;
    }
    const DWORD flags = limits.BasicLimitInformation.LimitFlags;
    if ((flags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0) {
      room.group_limit = limits.JobMemoryLimit;
      room.group_room = Less(limits.JobMemoryLimit, limits.PeakJobMemoryUsed);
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
      room.process_room = Less(limits.ProcessMemoryLimit, committed);
    }
    return room;
  }
  // Nothing of the job's other processes to watch: a run without room waits for nothing.
  MemoryActivity Activity() override { return {.watchable = false}; }
  Handle TakeHold(std::chrono::milliseconds, bool& had_in_time) override {
    had_in_time = true;
    return kNoHandle;
  }
  void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
};

}  // namespace

std::unique_ptr<MemoryLimits> FindMemoryLimits() { return std::make_unique<WindowsMemoryLimits>(); }

void ReleaseMemoryBudget(Handle) noexcept {}

}  // namespace qlx::platform
