// Runs a command with its standard error on a pseudo-terminal of its own, as at a user's
// terminal, or on /dev/null, the same way otherwise, so that a row of bench/run compares the two:
//   pty terminal|redirected COMMAND...
// The command is the session leader of a new terminal of 80 columns, which is its controlling
// terminal and its standard input; its standard output is this tool's. What the terminal is
// sent is read and dropped (kept in the file $PTY_TRANSCRIPT where that is set) until every
// process that has it open is gone. Exits with the command's status.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode != "terminal" && mode != "redirected") {
    std::fprintf(stderr, "usage: pty terminal|redirected COMMAND...\n");
    return 2;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("pty: a pseudo-terminal");
    return 1;
  }
  const std::string slave_name = ptsname(master);
  // Held open here until the command has ended, so that the terminal is not taken for closed
  // before the command opens it.
  int held = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (held < 0) {
    std::perror("pty: the terminal");
    return 1;
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (ioctl(held, TIOCSWINSZ, &size) != 0) {
    std::perror("pty: the terminal's size");
    return 1;
  }
  const pid_t child = fork();
  if (child < 0) {
    std::perror("pty: fork");
    return 1;
  }
  if (child == 0) {
    close(master);
    close(held);
    // As its session's leader, the first terminal the command opens becomes its controlling one.
    if (setsid() < 0) _exit(127);
    const int slave = open(slave_name.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    const int errors = mode == "terminal" ? slave : open("/dev/null", O_WRONLY);
    if (errors < 0 || dup2(slave, STDIN_FILENO) < 0 || dup2(errors, STDERR_FILENO) < 0) _exit(127);
    if (slave > STDERR_FILENO) close(slave);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  FILE* transcript = nullptr;
  if (const char* path = std::getenv("PTY_TRANSCRIPT")) transcript = std::fopen(path, "wb");
  char buffer[65536];
  int status = 0;
  for (;;) {
    pollfd wanted{master, POLLIN, 0};
    if (poll(&wanted, 1, 20) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        if (transcript != nullptr)
          std::fwrite(buffer, 1, static_cast<std::size_t>(got), transcript);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;  // EIO: every process that had the terminal open is gone
    }
    if (held >= 0 && waitpid(child, &status, WNOHANG) == child) {
      close(held);
      held = -1;
    }
  }
  if (held >= 0) waitpid(child, &status, 0);
  if (transcript != nullptr) std::fclose(transcript);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
