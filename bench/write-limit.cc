// The write-from-memory limit: writes BYTES bytes from a filled buffer in 2 MiB blocks to FILE,
// made or emptied, as the converter writes its CSV.
//   write-limit FILE BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::size_t left = std::strtoull(argv[2], nullptr, 10);
  std::vector<char> block(2 << 20, '7');
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  while (left > 0) {
    const std::size_t chunk = left < block.size() ? left : block.size();
    const ssize_t written = write(fd, block.data(), chunk);
    if (written <= 0) return 1;
    left -= static_cast<std::size_t>(written);
  }
  return close(fd) == 0 ? 0 : 1;
}
