// Runs shell commands interleaved for a number of rounds and prints, per command, its wall
// times (one per round, in milliseconds) and its largest peak resident size in KiB, and then,
// as a command named NAME@cpu, the processor time (user and system) of each run and of the
// processes it waited for:
//   timer ROUNDS SETUP NAME=COMMAND...
// SETUP runs, untimed, before every timed command, with the command's NAME as $1 (e.g. sync,
// so that no command waits on the writeback of the one before, and the removal of the file it
// is about to write). Each round starts with a different command, and every other round runs
// them the other way round, so that drift on the machine spreads evenly and no command always
// runs right after the same one (with three commands, every six rounds hold each order once:
// a run can be quicker or slower after some commands than after others). One untimed round goes
// first: the first run of a command after another kind (a cold Wine server, pages not yet cached)
// says nothing about the rounds. Where the timer's standard error is a terminal, the commands'
// goes to /dev/null, so that every row times runs whose standard error is not a terminal (the
// program draws its progress line on one); the terminal row makes its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: timer ROUNDS SETUP NAME=COMMAND...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string setup = argv[2];
  struct Command {
    std::string name, text;
    std::vector<double> times;
    std::vector<double> processor_times;
    long max_rss = 0;
  };
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.find('=');
    commands.push_back({arg.substr(0, equals), arg.substr(equals + 1), {}, {}, 0});
  }
  const std::size_t count = commands.size();
  const bool quiet_errors = isatty(STDERR_FILENO) == 1;
  for (int round = -1; round < rounds; ++round) {
    const std::size_t first = round < 0 ? 0 : static_cast<std::size_t>(round) % count;
    const bool backwards = round >= 0 && round % 2 == 1;
    for (std::size_t k = 0; k < count; ++k) {
      Command& command = commands[backwards ? (first + count - k) % count : (first + k) % count];
      const std::string setup_line = "set -- '" + command.name + "'; " + setup;
      if (std::system(setup_line.c_str()) != 0) {
        std::fprintf(stderr, "timer: '%s' failed\n", setup.c_str());
        return 1;
      }
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if (child == 0) {
        if (quiet_errors) {
          const int null = open("/dev/null", O_WRONLY);
          if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(127);
        }
        execl("/bin/sh", "sh", "-c", ("exec " + command.text).c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("timer");
        return 1;
      }
      const auto end = std::chrono::steady_clock::now();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "timer: '%s' failed\n", command.text.c_str());
        return 1;
      }
      if (round < 0) continue;
      command.times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      const auto milliseconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
      };
      command.processor_times.push_back(milliseconds(usage.ru_utime) +
                                        milliseconds(usage.ru_stime));
      if (usage.ru_maxrss > command.max_rss) command.max_rss = usage.ru_maxrss;
    }
  }
  for (const Command& command : commands) {
    std::printf("%s %ld", command.name.c_str(), command.max_rss);
    for (const double time : command.times) std::printf(" %.3f", time);
    std::printf("\n");
  }
  for (const Command& command : commands) {
    std::printf("%s@cpu 0", command.name.c_str());
    for (const double time : command.processor_times) std::printf(" %.3f", time);
    std::printf("\n");
  }
  return 0;
}
