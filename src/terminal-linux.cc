// Standard error as a terminal on Linux, for the progress line: whether it is one, its width,
// and whether the run is in its foreground.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

namespace qlx::platform {

bool StandardErrorIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

unsigned TerminalColumns() noexcept {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// A terminal that is not the run's controlling one has no foreground to be out of.
bool InTerminalForeground() noexcept {
  const pid_t foreground = tcgetpgrp(STDERR_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

}  // namespace qlx::platform
