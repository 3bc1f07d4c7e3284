// The bound of a conversion: only what a run cannot skip, in the order it must keep. The input
// is read whole into fresh memory (in parts on up to four threads, as the program reads it) and
// closed; then the CSV is made, or an existing one emptied in place, and BYTES bytes (the
// CSV's size) are written to it from a filled buffer in 512 KiB writes, and it is closed.
//   bound INPUT.qlx OUTPUT.csv BYTES
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// As the program: inputs of at least twice this size are read in parts, one thread each.
constexpr std::size_t kReadPart = std::size_t{8} << 20;
constexpr std::size_t kMaxReaders = 4;
constexpr std::size_t kWriteSize = std::size_t{512} << 10;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bound: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Memory the process has not touched yet, as the program takes it for the input.
unsigned char* FreshBlock(std::size_t size) {
  if (size < kHugePage) return static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(block);
}

bool ReadPart(int fd, unsigned char* bytes, std::size_t size, std::size_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::size_t Readers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const auto processors = static_cast<std::size_t>(CPU_COUNT(&set));
  return processors < 1 ? 1 : processors < kMaxReaders ? processors : kMaxReaders;
}

void ReadWhole(int fd, unsigned char* block, std::size_t size) {
  std::size_t parts = size / kReadPart;
  const std::size_t readers = Readers();
  parts = parts < 1 ? 1 : parts > readers ? readers : parts;
  if (parts == 1) {
    if (!ReadPart(fd, block, size, 0)) Fail("read");
    return;
  }
  const std::size_t part_size = (size / parts + 4095) / 4096 * 4096;
  std::vector<char> read_ok(parts, 0);
  {
    std::vector<std::jthread> threads;
    std::size_t part = 0;
    for (std::size_t offset = 0; offset < size; offset += part_size, ++part) {
      const std::size_t length = size - offset < part_size ? size - offset : part_size;
      threads.emplace_back([fd, block, length, offset, &ok = read_ok[part]] {
        ok = ReadPart(fd, block + offset, length, offset) ? 1 : 0;
      });
    }
  }
  for (const char ok : read_ok) {
    if (ok == 0) Fail("read");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bound INPUT.qlx OUTPUT.csv BYTES\n");
    return 2;
  }
  const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) Fail(argv[1]);
  struct stat status;
  if (fstat(input, &status) != 0) Fail("fstat");
  const auto size = static_cast<std::size_t>(status.st_size);
  unsigned char* block = FreshBlock(size);
  if (block == nullptr) Fail("allocate");
  ReadWhole(input, block, size);
  if (close(input) != 0) Fail("close input");

  const int csv = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (csv < 0) Fail(argv[2]);
  std::vector<char> text(kWriteSize, '7');
  std::uint64_t left = std::strtoull(argv[3], nullptr, 10);
  while (left > 0) {
    const std::size_t chunk = left < kWriteSize ? static_cast<std::size_t>(left) : kWriteSize;
    const ssize_t written = write(csv, text.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write");
    left -= static_cast<std::uint64_t>(written);
  }
  if (close(csv) != 0) Fail("close CSV");
  std::free(block);
  return 0;
}
