// Standard error as a console on Windows, for the progress line: whether it is one, its width,
// and whether the run is in its foreground.
#include <windows.h>

#include "platform.h"

namespace qlx::platform {

bool StandardErrorIsTerminal() noexcept {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The console window's width: a line as wide as the buffer would wrap, and one wider than the
// window would run out of sight.
unsigned TerminalColumns() noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  const int window = info.srWindow.Right - info.srWindow.Left + 1;
  const int columns = window < info.dwSize.X ? window : info.dwSize.X;
  return columns > 0 ? static_cast<unsigned>(columns) : 0;
}

// A console program has the console's keys while it runs.
bool InTerminalForeground() noexcept { return true; }

}  // namespace qlx::platform
