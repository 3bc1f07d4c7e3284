// Changes a file through a shared writable mapping, as programs that update files in place do,
// and keeps the mapping until a marker file is removed; then changes it again:
//   write_through_mapping FILE OFFSET MARKER
// MARKER is created once the first change is made. Such a change moves none of the file's
// times, and the file stays open for writing while mapped, its descriptor closed.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) return 120;
  const int fd = open(argv[1], O_RDWR);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 121;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED || close(fd) != 0) return 122;
  const std::size_t offset = std::strtoul(argv[2], nullptr, 10);
  if (offset + 4 > size) return 123;
  auto* word = static_cast<unsigned char*>(view) + offset;
  ++word[0];
  const int marker = open(argv[3], O_WRONLY | O_CREAT, 0644);
  if (marker < 0 || close(marker) != 0) return 124;
  while (access(argv[3], F_OK) == 0) usleep(20000);
  ++word[0];
  return munmap(view, size) == 0 ? 0 : 125;
}
