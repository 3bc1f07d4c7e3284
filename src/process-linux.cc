// The process's start on Linux (signal dispositions, standard streams, arguments) and its end.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "errors-linux.h"
#include "platform.h"
#include "threads.h"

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
  // The threads' address space, which the memory budget counts: stacks of kThreadStackBytes
  // rather than the stack limit's 8 MiB each, and no heap of a thread's own (the C library
  // reserves 64 MiB of address space for each thread that allocates). Where either is refused,
  // threads start as they would, and fewer start within a tight address space.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
      pthread_setattr_default_np(&attributes);
    }
    pthread_attr_destroy(&attributes);
  }
  mallopt(M_ARENA_MAX, 1);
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
