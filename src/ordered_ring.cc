// The ordered ring's protocol: claim, publish, await, retire, stop.
#include "ordered_ring.h"

namespace qlx {

OrderedRing::OrderedRing(std::uint64_t jobs, std::uint64_t slots)
    : jobs_(jobs), slot_count_(slots), slots_(std::make_unique<Slot[]>(slots)) {}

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

bool OrderedRing::Published(std::uint64_t job) {
  const std::lock_guard lock(mutex_);
  return slots_[job % slot_count_].job == job;
}

std::size_t OrderedRing::Await(std::uint64_t job) {
  std::unique_lock lock(mutex_);
  const Slot& slot = slots_[job % slot_count_];
  published_.wait(lock, [&] { return slot.job == job; });
  return slot.size;
}

void OrderedRing::Retire(std::uint64_t jobs) {
  std::uint64_t first;
  {
    const std::lock_guard lock(mutex_);
    first = retired_;
    retired_ = jobs;
  }
  // Only the worker waiting for a slot just written is woken: waking every worker after every
  // write took a tenth of the writer's time.
  for (std::uint64_t job = first; job < jobs; ++job) slots_[job % slot_count_].retired.notify_all();
}

void OrderedRing::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  for (std::uint64_t i = 0; i < slot_count_; ++i) slots_[i].retired.notify_all();
}

}  // namespace qlx
