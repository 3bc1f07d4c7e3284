// Rows formatted by workers ahead of the one writer that writes them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "block.h"
#include "fields.h"
#include "ordered_ring.h"
#include "platform.h"
#include "rows.h"

namespace qlx {

// Memory for the slots of text of a threaded run, touched for the first time on a thread of
// its own while the input is read: memory that a process touches first costs much where the
// host backs it anew (a cloud machine's), and so overlaps the read instead of following it.
class SlotMemory {
 public:
  // Prepares `size` bytes; none when size is 0.
  explicit SlotMemory(std::size_t size) noexcept;
  SlotMemory(const SlotMemory&) = delete;
  SlotMemory& operator=(const SlotMemory&) = delete;
  ~SlotMemory();

  // The prepared block, once it is ready, when it holds at least `bytes`; else none.
  Block<char> Take(std::size_t bytes);

 private:
  char* block_ = nullptr;
  std::size_t size_ = 0;
  std::thread preparer_;
};

// The most slot memory that `workers` workers take: SlotMemory's size for them.
std::size_t MostSlotMemory(unsigned workers) noexcept;
// The slots of a ring for `workers` workers and the jobs given.
std::uint64_t SlotCount(unsigned workers, std::uint64_t jobs) noexcept;
// The room of a slot for jobs of about 400 KiB of text, from the fields of words sampled
// across the input, for `values` values in rows of `columns`; slot_bytes instead when not 0,
// within what a slot needs at the least and the whole text at the most.
std::size_t SlotBytes(const std::vector<std::int32_t>& sample, std::uint64_t values,
                      std::uint64_t columns, std::size_t slot_bytes) noexcept;
// Values of a job whose text fills a slot of slot_bytes.
inline std::uint64_t JobValues(std::size_t slot_bytes) noexcept {
  return (slot_bytes - kFieldRoom) / kValueRoom;
}

// The CSV text cut into jobs, each formatted into a ring slot by one thread: a worker, with
// formatter i < workers, or the writer, with formatter `workers`.
class TextJobs {
 public:
  virtual std::uint64_t jobs() const noexcept = 0;
  // Formats job into out, which has room for its worst case; returns the size of its text.
  // Threads call it at once for different jobs.
  virtual std::size_t Format(std::uint64_t job, unsigned formatter, char* out) = 0;
  // On the writer's thread, once job's text is made: raises what kept it from being made (a
  // read of an input read in parts that failed).
  virtual void CheckJob(std::uint64_t job) = 0;
  // On the writer's thread, before each write: raises what must stop it (an input read in
  // parts that changed).
  virtual void CheckBeforeWrite() = 0;
  // The values of jobs 0 to job: the rows' values in row order up to the end of job's text,
  // for the progress line.
  virtual std::uint64_t ValuesThrough(std::uint64_t job) const noexcept = 0;
  // The run ends: threads that wait inside Format return.
  virtual void Stop() noexcept = 0;

 protected:
  ~TextJobs() = default;
};

// The jobs, which up to `workers` threads format ahead into the slots of an ordered ring,
// while the calling thread alone writes the slots' text in job order, front to back, in writes
// of the system's write size. It formats itself each job that no worker has taken when it
// comes to it: every job, with no worker to be had. A failed write, or a failure that the
// jobs' checks raise, leaves the writer; on its way out the ring stops the workers, and nothing
// else is written. The slots, of slot_bytes each, are allocated (or taken from memory's
// prepared block) and the workers started when it is made: before the CSV is touched.
class ThreadedWriter {
 public:
  ThreadedWriter(TextJobs& jobs, unsigned workers, std::size_t slot_bytes, SlotMemory* memory);
  ThreadedWriter(const ThreadedWriter&) = delete;
  ThreadedWriter& operator=(const ThreadedWriter&) = delete;
  ~ThreadedWriter();

  void WriteAll(platform::Handle csv);

 private:
  struct TextPosition;
  char* Text(std::uint64_t job) const noexcept;
  TextPosition Gather(TextPosition from, std::size_t wanted, platform::Piece* pieces,
                      std::size_t& count);
  std::size_t TextSize(std::uint64_t job);
  void Start(unsigned workers);
  void Work(unsigned formatter) noexcept;

  TextJobs& jobs_;
  const unsigned writer_formatter_;
  const std::size_t slot_bytes_;
  OrderedRing ring_;
  Block<char> text_;
  const int writer_processor_ = platform::CurrentProcessor();  // the writer's, as it starts
  std::vector<std::thread> workers_;  // last: started after everything they use, joined first
};

}  // namespace qlx
