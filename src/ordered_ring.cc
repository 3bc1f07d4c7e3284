// The ordered ring's protocol: claim, publish, await, retire, stop.
#include "ordered_ring.h"

#include "platform.h"

namespace qlx {

OrderedRing::OrderedRing(std::uint64_t jobs, std::uint64_t slots)
    : jobs_(jobs),
      slot_count_(slots),
      wake_batch_(slots / 3 > 0 ? slots / 3 : 1),
      slots_(std::make_unique<Slot[]>(slots)) {}

template <typename Ready>
void OrderedRing::WaitFor(std::unique_lock<std::mutex>& lock, std::atomic<std::uint32_t>& word,
                          const Ready& ready) {
  while (!ready()) {
    // Read under the lock: whoever makes ready() true changes the word after it.
    const std::uint32_t seen = word.load(std::memory_order_relaxed);
    lock.unlock();
    platform::WaitWhile(word, seen);
    lock.lock();
  }
}

void OrderedRing::Signal(std::atomic<std::uint32_t>& word) noexcept {
  word.fetch_add(1, std::memory_order_release);
  platform::WakeAll(word);
}

std::uint64_t OrderedRing::Claim() {
  std::unique_lock lock(mutex_);
  if (next_to_claim_ == jobs_) {
    // No thread ends while the writer writes: under Wine, a Ctrl+C at such a moment could end
    // the run with status 0 in spite of the console handler.
    WaitFor(lock, slots_[0].retired, [&] { return stopped_; });
  }
  if (stopped_) return kNoJob;
  const std::uint64_t job = next_to_claim_++;
  WaitFor(lock, slots_[job % slot_count_].retired,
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
  Signal(published_);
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
  WaitFor(lock, published_, [&] { return slot.job == job; });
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
  for (std::uint64_t job = first; job < end && job < first + slot_count_; ++job) {
    Signal(slots_[job % slot_count_].retired);
  }
}

void OrderedRing::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  for (std::uint64_t i = 0; i < slot_count_; ++i) Signal(slots_[i].retired);
}

}  // namespace qlx
