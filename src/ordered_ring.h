// The ordered ring between the workers that make jobs ahead and the one writer that writes
// them, in job order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace qlx {

// Job j is made into slot j % slots. Workers claim jobs in order, each once its slot is free,
// that is once job j - slots is retired; the writer awaits job j until it is published, writes
// it and retires it. So no slot is made while its text is written, the writer only waits for
// the job that has been in the making the longest, and a worker only while the next job's slot
// holds text not yet written. Each wake of a waiting worker would cost the writer a system call,
// a share of its time that shows in the whole run's. Where brief waits end by
// themselves (Linux), the writer wakes none as it retires slots: one waiting worker at a time
// polls, looking again every platform::kBriefWait, and a worker that takes a job wakes another
// while a slot is free. Elsewhere one worker is woken once a third of the slots are free, and makes
// jobs for as long as their slots are. Either way all are woken when the writer is about to
// wait.
class OrderedRing {
 public:
  static constexpr std::uint64_t kNoJob = UINT64_MAX;

  OrderedRing(std::uint64_t jobs, std::uint64_t slots);

  std::uint64_t slots() const noexcept { return slot_count_; }

  // A worker's next job, once its slot is free; kNoJob once the ring stops. With every job
  // claimed, it waits for the stop.
  std::uint64_t Claim();
  // The job's text, of size bytes, is in its slot.
  void Publish(std::uint64_t job, std::size_t size);

  // Claims the job for the writer, when it is the next to be claimed: the writer asks only for
  // jobs whose slots are free.
  bool ClaimForWriter(std::uint64_t job);
  // Waits until the job's text is in its slot; returns its size.
  std::size_t Await(std::uint64_t job);
  // Jobs before `jobs` are written: their slots go back to the workers.
  void Retire(std::uint64_t jobs);
  // No more jobs are claimed, and workers that wait for a slot give up.
  void Stop();

 private:
  struct Slot {
    std::uint64_t job = kNoJob;  // the job whose text the slot holds
    std::size_t size = 0;
  };

  // Sleeps on word until it changes, at times less long (briefly: platform::WaitBrieflyWhile);
  // lock is held on the way in and out.
  static void SleepOn(std::unique_lock<std::mutex>& lock, std::atomic<std::uint32_t>& word,
                      bool briefly);
  // Changes word, after the change it stands for, so that those waiting on it see it.
  static void Change(std::atomic<std::uint32_t>& word) noexcept;

  const std::uint64_t jobs_;
  const std::uint64_t slot_count_;
  const std::uint64_t wake_batch_;
  const bool workers_look_again_;  // brief waits end: no wake from the writer for free slots
  std::unique_ptr<Slot[]> slots_;
  std::mutex mutex_;
  // Changes with each job published: the writer waits on it.
  std::atomic<std::uint32_t> published_{0};
  // Changes when slots are retired or the ring stops: workers wait on it.
  std::atomic<std::uint32_t> retired_word_{0};
  std::uint64_t next_to_claim_ = 0;
  std::uint64_t retired_ = 0;
  std::uint64_t announced_ = 0;  // the retired jobs a worker has been woken for
  bool worker_looking_ = false;  // a worker waits briefly and polls
  bool stopped_ = false;
};

}  // namespace qlx
