// Empties a FIFO as fast as it can, for a run whose CSV is the FIFO, and prints the count of bytes
// it read:
//   drain FIFO
// The FIFO's buffer is made 1 MiB, as large as the program's writes, so that the run and the
// reader take turns a write at a time: with the system's 64 KiB, or cat's reads, a run's time
// varied by a third from one run to the next.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: drain FIFO\n");
    return 2;
  }
  const int fifo = open(argv[1], O_RDONLY);
  if (fifo < 0) {
    std::perror("drain");
    return 1;
  }
  constexpr int kBytes = 1 << 20;
  if (fcntl(fifo, F_SETPIPE_SZ, kBytes) < 0) std::perror("drain: the FIFO's buffer stays as it is");
  static char buffer[kBytes];
  long long total = 0;
  for (;;) {
    const ssize_t got = read(fifo, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      std::perror("drain");
      return 1;
    }
    total += got;
  }
  std::printf("%lld\n", total);
  return 0;
}
