// The bound of a conversion of an input read in parts: only what such a run cannot skip. The
// input's bands of BAND_ROWS rows are read as the program reads them (every column's piece of
// the band, at most 2048 rows a read, on a thread for each processor, each with a file of its
// own; the next band read while the one before is written, in two buffers), and for each
// band its share of BYTES bytes (the CSV's size) is written to the new CSV from a filled
// buffer in 1 MiB writes.
//   band-bound INPUT.qlx COLUMNS BAND_ROWS OUTPUT.csv BYTES
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kReadRows = 2048;
constexpr std::size_t kWriteSize = std::size_t{1} << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "band-bound: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void ReadExactly(int fd, unsigned char* bytes, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail("read");
    done += static_cast<std::size_t>(got);
  }
}

unsigned Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: band-bound INPUT.qlx COLUMNS BAND_ROWS OUTPUT.csv BYTES\n");
    return 2;
  }
  const char* input_name = argv[1];
  const std::uint64_t columns = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t band_rows = std::strtoull(argv[3], nullptr, 10);
  const std::uint64_t bytes = std::strtoull(argv[5], nullptr, 10);
  const int input = open(input_name, O_RDONLY | O_CLOEXEC);
  if (input < 0) Fail(input_name);
  struct stat status;
  if (fstat(input, &status) != 0) Fail("fstat");
  const std::uint64_t rows = static_cast<std::uint64_t>(status.st_size) / (4 * columns);
  const std::uint64_t bands = (rows + band_rows - 1) / band_rows;
  std::vector<unsigned char> buffers[2];
  for (auto& buffer : buffers) buffer.resize(4 * columns * band_rows);

  // Reads of band k: (column, first row) pieces, taken by the readers in turn.
  const std::uint64_t chunks = (band_rows + kReadRows - 1) / kReadRows;
  std::atomic<std::uint64_t> next_read{0};
  std::atomic<std::uint64_t> reads_done[2] = {};
  std::atomic<std::uint64_t> band_read[2] = {0, 0};     // 1 + the band in the buffer
  std::atomic<std::uint64_t> band_written[2] = {0, 0};  // 1 + the band written from it
  const std::uint64_t reads_a_band = columns * chunks;
  const unsigned readers = Processors();
  std::vector<std::thread> threads;
  for (unsigned reader = 0; reader < readers; ++reader) {
    threads.emplace_back([&] {
      const int fd = open(input_name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) Fail(input_name);
      for (;;) {
        const std::uint64_t item = next_read.fetch_add(1);
        const std::uint64_t band = item / reads_a_band;
        if (band >= bands) break;
        const unsigned b = band % 2;
        while (band >= 2 && band_written[b].load(std::memory_order_acquire) < band - 1) {
          std::this_thread::yield();
        }
        const std::uint64_t first = band * band_rows;
        const std::uint64_t count = rows - first < band_rows ? rows - first : band_rows;
        const std::uint64_t column = item % reads_a_band / chunks;
        const std::uint64_t row = item % chunks * kReadRows;
        if (row < count) {
          const std::uint64_t piece = count - row < kReadRows ? count - row : kReadRows;
          ReadExactly(fd, buffers[b].data() + 4 * (column * band_rows + row), 4 * piece,
                      4 * (column * rows + first + row));
        }
        if (reads_done[b].fetch_add(1) + 1 == reads_a_band) {
          reads_done[b].store(0);
          band_read[b].store(band + 1, std::memory_order_release);
        }
      }
      close(fd);
    });
  }
  if (close(input) != 0) Fail("close input");

  const int csv = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (csv < 0) Fail(argv[4]);
  std::vector<char> text(kWriteSize, '7');
  std::uint64_t written = 0;
  for (std::uint64_t band = 0; band < bands; ++band) {
    const unsigned b = band % 2;
    while (band_read[b].load(std::memory_order_acquire) < band + 1) std::this_thread::yield();
    const std::uint64_t end = band + 1 == bands ? bytes : bytes / rows * band_rows * (band + 1);
    while (written < end) {
      // On the same 1 MiB boundaries of the CSV as the program's writes.
      const std::uint64_t chunk =
          std::min<std::uint64_t>(end - written, kWriteSize - written % kWriteSize);
      const ssize_t done = write(csv, text.data(), chunk);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) Fail("write");
      written += static_cast<std::uint64_t>(done);
    }
    band_written[b].store(band + 1, std::memory_order_release);
  }
  for (std::thread& thread : threads) thread.join();
  if (close(csv) != 0) Fail("close CSV");
  return 0;
}
