// An input in memory as the row writer reads it: held whole, or read a part at a time as from
// its file, with the faults a file can have (the unit tests' and the fuzzers').
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "failures.h"
#include "read_in_parts.h"

namespace qlx::testing {

// Where a file read a part at a time goes wrong: its bytes end at `available`; a read that
// reaches `failing_from` fails with `code`, each read after `reads_before_failure` reads with 23;
// the check after `checks_before_change` checks finds it changed. -1 and UINT64_MAX: never.
struct InputFaults {
  std::uint64_t available = UINT64_MAX;
  std::uint64_t failing_from = UINT64_MAX;
  std::int32_t code = 23;
  int reads_before_failure = -1;
  int checks_before_change = -1;
};

class InputInMemory final : public InputReadInParts {
 public:
  InputInMemory(const unsigned char* data, std::uint64_t size, bool held,
                const InputFaults& faults = {})
      : data_(data),
        size_(size),
        held_(held),
        faults_(faults),
        reads_left_(faults.reads_before_failure),
        checks_left_(faults.checks_before_change) {}

  const unsigned char* held() const noexcept override { return held_ ? data_ : nullptr; }
  unsigned readers() const noexcept override { return 3; }
  void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
            std::uint64_t offset) override {
    // A reader of its own, within the input's size.
    if (reader >= readers() || offset + size > size_) std::abort();
    const std::uint64_t end = std::min(offset + size, faults_.available);
    if (faults_.failing_from < end) RaiseInOutError(faults_.code);
    if (offset + size > faults_.available) RaiseInOutError(kReadBeyondEnd);
    if (reads_left_.fetch_sub(1) == 0) RaiseInOutError(23);
    std::memcpy(buffer, data_ + offset, static_cast<std::size_t>(size));
    reads_.fetch_add(1);
  }
  void CheckUnchanged() override {
    if (checks_left_ >= 0 && checks_left_-- == 0) RaiseInOutError(kInputChanged);
  }
  std::uint64_t reads() const noexcept { return reads_.load(); }

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  bool held_;
  InputFaults faults_;
  std::atomic<int> reads_left_;
  int checks_left_;
  std::atomic<std::uint64_t> reads_{0};
};

}  // namespace qlx::testing
