// The ordered ring's protocol: claim, publish, await, retire, stop.
#include "ordered_ring.h"

#include <cassert>

#include "platform.h"

namespace qlx {

OrderedRing::OrderedRing(std::uint64_t jobs, std::uint64_t slots)
    : jobs_(jobs),
      slot_count_(slots),
      wake_batch_(slots / 3 > 0 ? slots / 3 : 1),
      workers_look_again_(platform::BriefWaitsEnd()),
      slots_(std::make_unique<Slot[]>(static_cast<std::size_t>(slots))) {}

void OrderedRing::SleepOn(std::unique_lock<std::mutex>& lock, std::atomic<std::uint32_t>& word,
                          bool briefly) {
  // Read under the lock: whoever makes the sleeper's condition true changes the word after it.
  const std::uint32_t seen = word.load(std::memory_order_relaxed);
  lock.unlock();
  if (briefly) {
    platform::WaitBrieflyWhile(word, seen);
  } else {
    platform::WaitWhile(word, seen);
  }
  lock.lock();
}

void OrderedRing::Change(std::atomic<std::uint32_t>& word) noexcept {
  word.fetch_add(1, std::memory_order_release);
}

std::uint64_t OrderedRing::Claim() {
  std::unique_lock lock(mutex_);
  // With every job claimed the worker waits for the stop: no thread ends while the writer
  // writes, since under Wine a Ctrl+C at such a moment could end the run with status 0 in spite
  // of the console handler.
  const auto slot_free = [&] {
    return next_to_claim_ < jobs_ && next_to_claim_ < retired_ + slot_count_;
  };
  while (!stopped_ && !slot_free()) {
    // One waiting worker at a time polls (looks again by itself), where brief waits end.
    const bool look_again = workers_look_again_ && !worker_looking_;
    if (look_again) worker_looking_ = true;
    SleepOn(lock, retired_word_, look_again);
    if (look_again) worker_looking_ = false;
  }
  if (stopped_) return kNoJob;
  const std::uint64_t job = next_to_claim_++;
  // The others sleep until a worker that takes a job wakes one for the next free slot.
  const bool wake_next = workers_look_again_ && slot_free();
  lock.unlock();
  if (wake_next) platform::WakeOne(retired_word_);
  return job;
}

void OrderedRing::Publish(std::uint64_t job, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    // Only a claimed job, made into its slot once the job before it there was retired.
    assert(job < next_to_claim_ && job < retired_ + slot_count_);
    Slot& slot = slots_[static_cast<std::size_t>(job % slot_count_)];
    assert(slot.job == kNoJob || slot.job < job);
    slot.job = job;
    slot.size = size;
  }
  Change(published_);
  platform::WakeOne(published_);  // the writer, the only one to wait on it
}

bool OrderedRing::ClaimForWriter(std::uint64_t job) {
  const std::lock_guard lock(mutex_);
  assert(job < jobs_ && job < retired_ + slot_count_);  // the writer asks only for free slots
  if (stopped_ || job != next_to_claim_) return false;
  ++next_to_claim_;
  return true;
}

std::size_t OrderedRing::Await(std::uint64_t job) {
  std::unique_lock lock(mutex_);
  assert(job >= retired_ && job < jobs_ && job < retired_ + slot_count_);
  const Slot& slot = slots_[static_cast<std::size_t>(job % slot_count_)];
  if (slot.job != job) {
    // Before the writer waits, every worker is woken to fill the slots that are free.
    announced_ = retired_;
    Change(retired_word_);
    lock.unlock();
    platform::WakeAll(retired_word_);
    lock.lock();
  }
  while (slot.job != job) SleepOn(lock, published_, false);
  return slot.size;
}

void OrderedRing::Retire(std::uint64_t jobs) {
  {
    const std::lock_guard lock(mutex_);
    // Written jobs only, in order: each of them was published.
    assert(jobs >= retired_ && jobs <= jobs_ && jobs <= next_to_claim_);
    retired_ = jobs;
    if (workers_look_again_) {
      Change(retired_word_);
      return;
    }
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
