// The ordered ring's protocol: claim, publish, await, retire, stop.
#include "ordered_ring.h"

namespace qlx {

OrderedRing::OrderedRing(std::uint64_t jobs, std::uint64_t slots)
    : jobs_(jobs),
      slot_count_(slots),
      wake_batch_(slots / 3 > 0 ? slots / 3 : 1),
      slots_(std::make_unique<Slot[]>(slots)) {}

std::uint64_t OrderedRing::Claim() {
  std::unique_lock lock(mutex_);
  if (next_to_claim_ == jobs_) {
    // No thread ends while the writer writes: under Wine, a Ctrl+C at such a moment could end
    // the run with status 0 in spite of the console handler.
    slots_[0].retired.wait(lock, [&] { return stopped_; });
  }
  if (stopped_) return kNoJob;
  const std::uint64_t job = next_to_claim_++;
  slots_[job % slot_count_].retired.wait(lock,
                                         [&] { return stopped_ || job < retired_ + slot_count_; });
  return stopped_ ? kNoJob : job;
}

void OrderedRing::Publish(std::uint64_t job, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[job % slot_count_];
    slot.job = job;
    slot.size = size;
  }
  published_.notify_one();
}

bool OrderedRing::ClaimForWriter(std::uint64_t job) {
  const std::lock_guard lock(mutex_);
  if (stopped_ || job != next_to_claim_) return false;
  ++next_to_claim_;
  return true;
}

std::size_t OrderedRing::Await(std::uint64_t job) {
  std::unique_lock lock(mutex_);
  const Slot& slot = slots_[job % slot_count_];
  if (slot.job != job && woken_ < retired_) {
    // Before the writer waits, every worker whose slot is free must be awake to fill it.
    const std::uint64_t first = woken_;
    woken_ = retired_;
    lock.unlock();
    Wake(first, woken_);
    lock.lock();
  }
  published_.wait(lock, [&] { return slot.job == job; });
  return slot.size;
}

void OrderedRing::Retire(std::uint64_t jobs) {
  std::uint64_t first;
  {
    const std::lock_guard lock(mutex_);
    retired_ = jobs;
    if (retired_ - woken_ < wake_batch_) return;
    first = woken_;
    woken_ = jobs;
  }
  Wake(first, jobs);
}

void OrderedRing::Wake(std::uint64_t first, std::uint64_t end) {
  // Only the workers waiting for the slots just written: waking every worker after every write
  // took a tenth of the writer's time.
  for (std::uint64_t job = first; job < end; ++job) slots_[job % slot_count_].retired.notify_all();
}

void OrderedRing::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  for (std::uint64_t i = 0; i < slot_count_; ++i) slots_[i].retired.notify_all();
}

}  // namespace qlx
