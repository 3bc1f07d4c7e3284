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

void OrderedRing::Change(std::atomic<std::uint32_t>& word) noexcept {
  word.fetch_add(1, std::memory_order_release);
}

std::uint64_t OrderedRing::Claim() {
  std::unique_lock lock(mutex_);
  // With every job claimed the worker waits for the stop: no thread ends while the writer
  // writes, since under Wine a Ctrl+C at such a moment could end the run with status 0 in spite
  // of the console handler.
  WaitFor(lock, retired_word_, [&] {
    return stopped_ || (next_to_claim_ < jobs_ && next_to_claim_ < retired_ + slot_count_);
  });
  return stopped_ ? kNoJob : next_to_claim_++;
}

void OrderedRing::Publish(std::uint64_t job, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[job % slot_count_];
    slot.job = job;
    slot.size = size;
  }
  Change(published_);
  platform::WakeOne(published_);  // the writer, the only one to wait on it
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
  if (slot.job != job) {
    // Before the writer waits, every worker is woken to fill the slots that are free.
    announced_ = retired_;
    Change(retired_word_);
    lock.unlock();
    platform::WakeAll(retired_word_);
    lock.lock();
  }
  WaitFor(lock, published_, [&] { return slot.job == job; });
  return slot.size;
}

void OrderedRing::Retire(std::uint64_t jobs) {
  {
    const std::lock_guard lock(mutex_);
    retired_ = jobs;
    if (retired_ - announced_ < wake_batch_) return;
    announced_ = retired_;
    Change(retired_word_);
  }
  platform::WakeOne(retired_word_);
}

void OrderedRing::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    Change(retired_word_);
  }
  platform::WakeAll(retired_word_);
}

}  // namespace qlx
