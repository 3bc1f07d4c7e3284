// Times every field formatter this processor runs, on the calling thread alone (run it pinned
// to one core): for full-range words and words 0..9999, 8 columns, it prints one line per
// routine and kind with the best and the median nanoseconds per value of REPETITIONS passes.
// Each pass formats a job's worth of values (about 1 MiB of text) a number of times.
//   field-speed [REPETITIONS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fields.h"

namespace {

constexpr std::size_t kValues = 1 << 16;  // 256 KiB of words, 0.3 to 0.9 MB of text
constexpr std::uint64_t kColumns = 8;
constexpr int kCallsPerPass = 64;

std::vector<std::int32_t> Values(bool small, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::int32_t> values(kValues);  // a multiple of kFieldGroup: no padding needed
  for (auto& value : values) {
    value = small ? static_cast<std::int32_t>(random() % 10000)
                  : static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
  if (repetitions < 1) {
    std::fprintf(stderr, "usage: field-speed [REPETITIONS]\n");
    return 2;
  }
  static_assert(kValues % qlx::kFieldGroup == 0);
  std::vector<char> out(qlx::kMaxFieldBytes * kValues + 2 * (kValues / kColumns) + qlx::kFieldRoom);
  const struct {
    const char* name;
    std::vector<std::int32_t> values;
  } kinds[] = {{"full-range", Values(false, 1)}, {"0..9999", Values(true, 2)}};
  std::printf("%-12s %-11s %9s %9s %9s\n", "routine", "words", "best ns/v", "med ns/v", "MB/s");
  for (const qlx::FieldRoutines& routines : qlx::AvailableFieldRoutines()) {
    for (const auto& kind : kinds) {
      std::vector<double> per_value;
      std::size_t text = 0;
      for (int pass = 0; pass < repetitions; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < kCallsPerPass; ++call) {
          std::uint64_t column = 0;
          const char* end =
              routines.format(kind.values.data(), kValues, kColumns, column, out.data());
          text = static_cast<std::size_t>(end - out.data());
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        per_value.push_back(std::chrono::duration<double, std::nano>(elapsed).count() /
                            (double{kCallsPerPass} * double{kValues}));
      }
      std::sort(per_value.begin(), per_value.end());
      const double median = per_value[per_value.size() / 2];
      std::printf("%-12s %-11s %9.3f %9.3f %9.0f\n", routines.name, kind.name, per_value.front(),
                  median, static_cast<double>(text) / kValues / median * 1e3);
    }
  }
  return 0;
}
