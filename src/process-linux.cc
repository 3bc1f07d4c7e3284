// The process's start on Linux (signal dispositions, standard streams, arguments), the
// interrupt, and its end.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "errors-linux.h"
#include "platform.h"
#include "threads.h"

namespace qlx::platform {
namespace {

// The interrupt, blocked in every thread of the run and waited for on a thread that does
// nothing else: there the hook may take a lock, which no signal handler could.
struct InterruptKeeper {
  void (*on_interrupt)() noexcept = nullptr;
  sigset_t signals;
  sigset_t mask_before;
  std::atomic<bool> stopping{false};
  std::thread thread;
};
InterruptKeeper keeper;

void KeepInterrupt() noexcept {
  for (;;) {
    siginfo_t info;
    if (sigwaitinfo(&keeper.signals, &info) != SIGINT) continue;  // EINTR
    // Only ReleaseInterrupt sends it from this process (the C library reports its SI_TKILL as
    // SI_USER); any other is an interrupt, even while the run lets go of it.
    if (info.si_pid == getpid() && (info.si_code == SI_USER || info.si_code == SI_TKILL) &&
        keeper.stopping.load()) {
      return;
    }
    keeper.on_interrupt();
    // The end that the interrupt would have brought: the process ends by SIGINT, its status as
    // a shell reports it 130.
    signal(SIGINT, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &keeper.signals, nullptr);
    raise(SIGINT);
    std::_Exit(128 + SIGINT);  // not reached
  }
}

}  // namespace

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

void InterceptInterrupt(void (*on_interrupt)() noexcept) noexcept {
  // A program started with the interrupt ignored (in the background of a shell without job
  // control, say) keeps it ignored: a blocked signal would be queued all the same.
  struct sigaction disposition;
  if (sigaction(SIGINT, nullptr, &disposition) != 0 || disposition.sa_handler == SIG_IGN) return;
  sigemptyset(&keeper.signals);
  sigaddset(&keeper.signals, SIGINT);
  if (pthread_sigmask(SIG_BLOCK, &keeper.signals, &keeper.mask_before) != 0) return;
  keeper.on_interrupt = on_interrupt;
  keeper.stopping.store(false);
  keeper.thread = ThreadOrNone(KeepInterrupt);
  if (!keeper.thread.joinable()) pthread_sigmask(SIG_SETMASK, &keeper.mask_before, nullptr);
}

void ReleaseInterrupt() noexcept {
  if (!keeper.thread.joinable()) return;
  keeper.stopping.store(true);
  if (pthread_kill(keeper.thread.native_handle(), SIGINT) == 0) {
    keeper.thread.join();
  } else {
    keeper.thread.detach();  // it waits on, for an interrupt that can no longer come to it
  }
  pthread_sigmask(SIG_SETMASK, &keeper.mask_before, nullptr);
}

void ExitProcess(int status) noexcept { std::_Exit(status); }

}  // namespace qlx::platform
