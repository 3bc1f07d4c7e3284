// The process's start on Linux (signal dispositions, standard streams, arguments) and its end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "errors-linux.h"
#include "platform.h"

namespace qlx::platform {

void Initialize() {
  // A reader that has gone away, or a file size limit reached, must show as a failed write
  // (codes 232 and 223), not end the process.
  for (const int signal_number : {SIGPIPE, SIGXFSZ}) {
    if (signal(signal_number, SIG_IGN) == SIG_ERR) RaiseSystemError(Operation::kOpen);
  }
  // A standard stream that was closed keeps its descriptor taken, read-only: no file opened
  // later can land on it, and writing to the stream fails as on a closed handle.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
      if (open("/dev/null", O_RDONLY) != stream) RaiseSystemError(Operation::kOpen);
    }
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

void ExitProcess(int status) noexcept { std::_Exit(status); }

}  // namespace qlx::platform
