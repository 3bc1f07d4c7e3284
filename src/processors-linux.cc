// The processors a Linux process may run on, and which of them its threads use.
#include <sched.h>

#include <cerrno>
#include <cstddef>

#include "platform.h"

namespace qlx::platform {
namespace {

// The calling thread's affinity mask, in a set as large as the kernel's: the kernel refuses a
// set smaller than its own mask, which on machines of more than CPU_SETSIZE (1,024) processors
// a cpu_set_t is.
class AffinityMask {
 public:
  AffinityMask() noexcept {
    for (int processors = CPU_SETSIZE; processors <= kMostProcessors; processors *= 2) {
      set_ = CPU_ALLOC(processors);
      if (set_ == nullptr) return;
      bytes_ = CPU_ALLOC_SIZE(processors);
      if (sched_getaffinity(0, bytes_, set_) == 0) return;
      const int error = errno;
      CPU_FREE(set_);
      set_ = nullptr;
      if (error != EINVAL) return;
    }
  }
  ~AffinityMask() {
    if (set_ != nullptr) CPU_FREE(set_);
  }
  AffinityMask(const AffinityMask&) = delete;
  AffinityMask& operator=(const AffinityMask&) = delete;

  bool Known() const noexcept { return set_ != nullptr; }
  int Count() const noexcept { return CPU_COUNT_S(bytes_, set_); }
  bool Has(int processor) const noexcept {
    return processor >= 0 && CPU_ISSET_S(static_cast<std::size_t>(processor), bytes_, set_);
  }
  void Remove(int processor) noexcept {
    CPU_CLR_S(static_cast<std::size_t>(processor), bytes_, set_);
  }
  bool ApplyToThread() const noexcept { return sched_setaffinity(0, bytes_, set_) == 0; }

 private:
  // Far above the most processors a Linux kernel can be built for.
  static constexpr int kMostProcessors = 1 << 20;

  cpu_set_t* set_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace

unsigned ProcessorCount() noexcept {
  const AffinityMask mask;
  if (!mask.Known()) return 1;
  const int count = mask.Count();
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

int CurrentProcessor() noexcept { return sched_getcpu(); }

bool AvoidProcessor(int processor) noexcept {
  AffinityMask mask;
  if (!mask.Known() || !mask.Has(processor) || mask.Count() < 2) return false;
  mask.Remove(processor);
  return mask.ApplyToThread();
}

}  // namespace qlx::platform
