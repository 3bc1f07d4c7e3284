// The bound of a conversion: only what a run cannot skip, in the order it must keep. The input
// is read whole into fresh memory (in parts on up to four threads, as the program reads it) and
// closed; then the CSV is made, or an existing one emptied in place, and BYTES bytes (the
// CSV's size) are written to it from a filled buffer in 512 KiB writes, and it is closed.
//   bound INPUT.qlx OUTPUT.csv BYTES [--made-elsewhere]
// It is written against the C library alone and linked as the program is, so that a run pays
// nothing the job does not need: no C++ runtime to load or start, no thread below the size at
// which the program reads with several.
// With --made-elsewhere the text is made as the program makes it, not reused from one hot
// buffer: three threads fill jobs of about 400 KiB into a ring of eight slots (touched while the
// input is read), and the writer gathers them into writes of 1 MiB. It is a measure of what the
// writes cost when their text comes from other processors' caches, for information only.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// As the program: inputs of at least twice this size are read in parts, one thread each.
constexpr size_t kReadPart = size_t{8} << 20;
constexpr size_t kMaxReaders = 4;
constexpr size_t kWriteSize = size_t{512} << 10;

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "bound: %s: %s\n", what, strerror(errno));
  exit(1);
}

// Memory the process has not touched yet, as the program takes it: mid-sized blocks mapped with
// their pages in place, large ones advised for huge pages.
constexpr size_t kMappedBlock = size_t{64} << 10;

unsigned char* FreshBlock(size_t size) {
  if (size >= kMappedBlock && size < kHugePage) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<unsigned char*>(block);
  }
  if (size < kHugePage) return static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = aligned_alloc(kHugePage, rounded);
  if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
  return static_cast<unsigned char*>(block);
}

void FreeBlock(unsigned char* block, size_t size) {
  if (size >= kMappedBlock && size < kHugePage) {
    munmap(block, size);
  } else {
    free(block);
  }
}

bool ReadPart(int fd, unsigned char* bytes, size_t size, size_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

size_t Readers() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const auto processors = static_cast<size_t>(CPU_COUNT(&set));
  return processors < 1 ? 1 : processors < kMaxReaders ? processors : kMaxReaders;
}

struct ReadJob {
  int fd;
  unsigned char* bytes;
  size_t size, offset;
  bool ok;
  pthread_t thread;
};

void* RunReadJob(void* argument) {
  auto* job = static_cast<ReadJob*>(argument);
  job->ok = ReadPart(job->fd, job->bytes, job->size, job->offset);
  return nullptr;
}

pthread_t Start(void* (*body)(void*), void* argument) {
  pthread_t thread;
  errno = pthread_create(&thread, nullptr, body, argument);
  if (errno != 0) Fail("pthread_create");
  return thread;
}

void ReadWhole(int fd, unsigned char* block, size_t size) {
  size_t parts = size / kReadPart;
  if (parts <= 1) {
    if (!ReadPart(fd, block, size, 0)) Fail("read");
    return;
  }
  const size_t readers = Readers();
  parts = parts > readers ? readers : parts;
  const size_t part_size = (size / parts + 4095) / 4096 * 4096;
  ReadJob jobs[kMaxReaders];
  size_t count = 0;
  for (size_t offset = 0; offset < size; offset += part_size, ++count) {
    const size_t length = size - offset < part_size ? size - offset : part_size;
    jobs[count] = {fd, block + offset, length, offset, false, {}};
    jobs[count].thread = Start(RunReadJob, &jobs[count]);
  }
  for (size_t i = 0; i < count; ++i) pthread_join(jobs[i].thread, nullptr);
  for (size_t i = 0; i < count; ++i) {
    if (!jobs[i].ok) Fail("read");
  }
}

void WriteFromOneBuffer(int csv, uint64_t left) {
  const size_t size = left < kWriteSize ? static_cast<size_t>(left) : kWriteSize;
  unsigned char* text = FreshBlock(size);
  if (text == nullptr) Fail("allocate");
  memset(text, '7', size);
  while (left > 0) {
    const size_t chunk = left < kWriteSize ? static_cast<size_t>(left) : kWriteSize;
    const ssize_t written = write(csv, text, chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write");
    left -= static_cast<uint64_t>(written);
  }
  FreeBlock(text, size);
}

// The ring of --made-elsewhere: job J's text goes to slot J % kSlots once the writer has written
// job J - kSlots; made[slot] holds J + 1 once it is there.
constexpr size_t kSlots = 8;
constexpr size_t kJobText = size_t{400} << 10;
constexpr size_t kFillers = 3;
constexpr size_t kGatheredWrite = size_t{1} << 20;

struct Ring {
  uint64_t bytes = 0;
  uint64_t jobs = 0;
  unsigned char* text = nullptr;
  std::atomic<uint64_t> next_job{0};
  std::atomic<uint64_t> written_jobs{0};
  std::atomic<uint64_t> made[kSlots] = {};

  char* Slot(uint64_t job) const { return reinterpret_cast<char*>(text) + job % kSlots * kJobText; }
  size_t JobSize(uint64_t job) const {
    const uint64_t rest = bytes - job * kJobText;
    return rest < kJobText ? static_cast<size_t>(rest) : kJobText;
  }
};

void* TouchRing(void* argument) {
  auto* ring = static_cast<Ring*>(argument);
  memset(ring->text, 0, kSlots * kJobText);
  return nullptr;
}

void* Fill(void* argument) {
  auto* ring = static_cast<Ring*>(argument);
  for (;;) {
    const uint64_t job = ring->next_job.fetch_add(1);
    if (job >= ring->jobs) return nullptr;
    while (job >= ring->written_jobs.load(std::memory_order_acquire) + kSlots) {
      const timespec pause = {0, 50000};
      nanosleep(&pause, nullptr);
    }
    memset(ring->Slot(job), '7', ring->JobSize(job));
    ring->made[job % kSlots].store(job + 1, std::memory_order_release);
  }
}

void WriteGathered(Ring& ring, int csv) {
  uint64_t job = 0;
  size_t offset = 0;
  for (uint64_t done = 0; done < ring.bytes;) {
    iovec pieces[kSlots];
    int count = 0;
    const uint64_t want = ring.bytes - done < kGatheredWrite ? ring.bytes - done : kGatheredWrite;
    uint64_t gathered = 0;
    while (gathered < want) {
      while (ring.made[job % kSlots].load(std::memory_order_acquire) != job + 1) sched_yield();
      const size_t rest = ring.JobSize(job) - offset;
      const size_t take = want - gathered < rest ? static_cast<size_t>(want - gathered) : rest;
      pieces[count++] = {ring.Slot(job) + offset, take};
      gathered += take;
      offset += take;
      if (offset == ring.JobSize(job)) {
        offset = 0;
        ++job;
      }
    }
    const ssize_t written = writev(csv, pieces, count);
    if (written < 0 || static_cast<uint64_t>(written) != want) Fail("writev");
    done += want;
    ring.written_jobs.store(job, std::memory_order_release);
  }
}

// The fillers' text, written as they make it.
void WriteMadeElsewhere(Ring& ring, int csv) {
  pthread_t fillers[kFillers];
  for (pthread_t& filler : fillers) filler = Start(Fill, &ring);
  WriteGathered(ring, csv);
  for (pthread_t& filler : fillers) pthread_join(filler, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool made_elsewhere = argc == 5 && strcmp(argv[4], "--made-elsewhere") == 0;
  if (argc != 4 && !made_elsewhere) {
    fprintf(stderr, "usage: bound INPUT.qlx OUTPUT.csv BYTES [--made-elsewhere]\n");
    return 2;
  }
  const uint64_t bytes = strtoull(argv[3], nullptr, 10);
  const int input = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (input < 0) Fail(argv[1]);
  struct stat status;
  if (fstat(input, &status) != 0) Fail("fstat");
  const auto size = static_cast<size_t>(status.st_size);
  unsigned char* block = FreshBlock(size);
  if (block == nullptr) Fail("allocate");
  static Ring ring;
  pthread_t toucher{};
  if (made_elsewhere) {
    ring.bytes = bytes;
    ring.jobs = (bytes + kJobText - 1) / kJobText;
    ring.text = FreshBlock(kSlots * kJobText);
    if (ring.text == nullptr) Fail("allocate");
    toucher = Start(TouchRing, &ring);
  }
  ReadWhole(input, block, size);
  if (made_elsewhere) pthread_join(toucher, nullptr);
  if (close(input) != 0) Fail("close input");

  const int csv = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (csv < 0) Fail(argv[2]);
  if (made_elsewhere) {
    WriteMadeElsewhere(ring, csv);
  } else {
    WriteFromOneBuffer(csv, bytes);
  }
  if (close(csv) != 0) Fail("close CSV");
  FreeBlock(block, size);
  return 0;
}
