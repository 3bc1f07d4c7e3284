// The memory a Windows process may take: the machine's physical memory. Runs in one job object
// whose memory is limited are not told of the limit: each takes its budget from physical memory,
// and reads every input whole.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform.h"

namespace qlx::platform {
namespace {

class WindowsMemoryLimits final : public MemoryLimits {
 public:
  MemoryRoom Room() override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    MemoryRoom room;
    if (GlobalMemoryStatusEx(&status)) room.physical = status.ullTotalPhys;
    return room;
  }
  MemoryActivity Activity() override { return {}; }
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
