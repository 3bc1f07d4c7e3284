// The process's start on Windows (the console's stop events, the raw command line) and its end.
#include <windows.h>

#include <atomic>

#include "command_line.h"
#include "errors-win32.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// What runs before a stop ends the process, while the progress line may be drawn.
std::atomic<void (*)() noexcept> on_interrupt{nullptr};

// Windows ends a console program stopped by Ctrl+C, Ctrl+Break or the closing of its console
// with STATUS_CONTROL_C_EXIT, so that a script sees a failure; Wine ends it with 0. Whatever
// write is under way, the CSV keeps a prefix of its text. The process ends at once, as a kill
// would end it: ExitProcess, waiting for the loader while the workers' threads ended, let
// Wine 10 end some runs with 0 all the same. The handler runs on a thread of its own, where
// the progress line's hook may wait for its lock.
BOOL WINAPI OnConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (void (*const hook)() noexcept = on_interrupt.load()) hook();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;  // not reached: the process has ended
}

}  // namespace

void Initialize() {
  if (!SetConsoleCtrlHandler(OnConsoleStop, TRUE)) RaiseLastError();
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(GetCommandLineA(), IsLeadByte);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

void InterceptInterrupt(void (*hook)() noexcept) noexcept { on_interrupt.store(hook); }

void ReleaseInterrupt() noexcept { on_interrupt.store(nullptr); }

void ExitProcess(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace qlx::platform
