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
#include "text_output.h"

namespace qlx {

// The most slot memory that `workers` workers take.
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
  // Formats job into output, which has room for its worst case. Threads call it at once for
  // different jobs.
  virtual void Format(std::uint64_t job, unsigned formatter, TextOutput& output) = 0;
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
// else is written. The slots, of slot_bytes each, are allocated when it is made, and touched
// and the workers started by Start: both before the CSV is touched.
class ThreadedWriter {
 public:
  ThreadedWriter(TextJobs& jobs, unsigned workers, std::size_t slot_bytes);
  ThreadedWriter(const ThreadedWriter&) = delete;
  ThreadedWriter& operator=(const ThreadedWriter&) = delete;
  ~ThreadedWriter();

  // Touches the slots and starts the workers, once every allocation of the run is made (a
  // thread's stack takes address space too).
  void Start();
  void WriteAll(platform::Handle csv);

 private:
  struct TextPosition;
  char* Text(std::uint64_t job) const noexcept;
  // Formats the job into its slot and publishes its text.
  void Make(std::uint64_t job, unsigned formatter);
  TextPosition Gather(TextPosition from, std::size_t wanted, platform::Piece* pieces,
                      std::size_t& count);
  std::size_t TextSize(std::uint64_t job);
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
