// The bound of a conversion: only what a run cannot skip, in the order it must keep. The input
// is read whole into fresh memory (in parts on up to four threads, as the program reads it) and
// closed; then the CSV is made, or an existing one emptied in place, and BYTES bytes (the
// CSV's size) are written to it from a filled buffer in 512 KiB writes, and it is closed.
//   bound INPUT.qlx OUTPUT.csv BYTES [--made-elsewhere]
// With --made-elsewhere the text is made as the program makes it, not reused from one hot
// buffer: three threads fill jobs of about 400 KiB into a ring of eight slots (touched while the
// input is read), and the writer gathers them into writes of 1 MiB. It is a measure of what the
// writes cost when their text comes from other processors' caches, for information only.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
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

void WriteFromOneBuffer(int csv, std::uint64_t left) {
  std::vector<char> text(kWriteSize, '7');
  while (left > 0) {
    const std::size_t chunk = left < kWriteSize ? static_cast<std::size_t>(left) : kWriteSize;
    const ssize_t written = write(csv, text.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write");
    left -= static_cast<std::uint64_t>(written);
  }
}

// The ring of --made-elsewhere: job J's text goes to slot J % kSlots once the writer has written
// job J - kSlots; made[slot] holds J + 1 once it is there.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kJobText = std::size_t{400} << 10;
constexpr std::size_t kFillers = 3;
constexpr std::size_t kGatheredWrite = std::size_t{1} << 20;

class Ring {
 public:
  explicit Ring(std::uint64_t bytes)
      : bytes_(bytes),
        jobs_((bytes + kJobText - 1) / kJobText),
        text_(FreshBlock(kSlots * kJobText)) {
    if (text_ == nullptr) Fail("allocate");
  }
  ~Ring() { std::free(text_); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  void Touch() { std::memset(text_, 0, kSlots * kJobText); }

  // The fillers' text, written as they make it.
  void Write(int csv) {
    std::vector<std::jthread> fillers;
    for (std::size_t i = 0; i < kFillers; ++i) fillers.emplace_back([this] { Fill(); });
    WriteGathered(csv);
  }

 private:
  void Fill() {
    for (;;) {
      const std::uint64_t job = next_job_.fetch_add(1);
      if (job >= jobs_) return;
      while (job >= written_jobs_.load(std::memory_order_acquire) + kSlots) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      std::memset(Slot(job), '7', JobSize(job));
      made_[job % kSlots].store(job + 1, std::memory_order_release);
    }
  }

  void WriteGathered(int csv) {
    std::uint64_t job = 0;
    std::size_t offset = 0;
    for (std::uint64_t done = 0; done < bytes_;) {
      iovec pieces[kSlots];
      int count = 0;
      const std::uint64_t want = bytes_ - done < kGatheredWrite ? bytes_ - done : kGatheredWrite;
      std::uint64_t gathered = 0;
      while (gathered < want) {
        while (made_[job % kSlots].load(std::memory_order_acquire) != job + 1) {
          std::this_thread::yield();
        }
        const std::size_t rest = JobSize(job) - offset;
        const std::size_t take =
            want - gathered < rest ? static_cast<std::size_t>(want - gathered) : rest;
        pieces[count++] = {Slot(job) + offset, take};
        gathered += take;
        offset += take;
        if (offset == JobSize(job)) {
          offset = 0;
          ++job;
        }
      }
      const ssize_t written = writev(csv, pieces, count);
      if (written < 0 || static_cast<std::uint64_t>(written) != want) Fail("writev");
      done += want;
      written_jobs_.store(job, std::memory_order_release);
    }
  }

  char* Slot(std::uint64_t job) const {
    return reinterpret_cast<char*>(text_) + job % kSlots * kJobText;
  }
  std::size_t JobSize(std::uint64_t job) const {
    const std::uint64_t rest = bytes_ - job * kJobText;
    return rest < kJobText ? static_cast<std::size_t>(rest) : kJobText;
  }

  const std::uint64_t bytes_;
  const std::uint64_t jobs_;
  unsigned char* const text_;
  std::atomic<std::uint64_t> next_job_{0};
  std::atomic<std::uint64_t> written_jobs_{0};
  std::atomic<std::uint64_t> made_[kSlots] = {};
};

}  // namespace

int main(int argc, char** argv) {
  const bool made_elsewhere = argc == 5 && std::string_view(argv[4]) == "--made-elsewhere";
  if (argc != 4 && !made_elsewhere) {
    std::fprintf(stderr, "usage: bound INPUT.qlx OUTPUT.csv BYTES [--made-elsewhere]\n");
    return 2;
  }
  const std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10);
  const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) Fail(argv[1]);
  struct stat status;
  if (fstat(input, &status) != 0) Fail("fstat");
  const auto size = static_cast<std::size_t>(status.st_size);
  unsigned char* block = FreshBlock(size);
  if (block == nullptr) Fail("allocate");
  std::optional<Ring> ring;
  if (made_elsewhere) ring.emplace(bytes);
  {
    std::jthread toucher;
    if (ring) toucher = std::jthread([&ring] { ring->Touch(); });
    ReadWhole(input, block, size);
  }
  if (close(input) != 0) Fail("close input");

  const int csv = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (csv < 0) Fail(argv[2]);
  if (ring) {
    ring->Write(csv);
  } else {
    WriteFromOneBuffer(csv, bytes);
  }
  if (close(csv) != 0) Fail("close CSV");
  std::free(block);
  return 0;
}
