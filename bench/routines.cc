// Single-core time per value of each field formatter this processor runs, on 64 Ki random
// full-range values and on 64 Ki random values 0..9999, rows of 1000 columns, one call per
// run of values, best of 200 runs. Prints "NAME full-range-ns small-ns" per routine.
//
//   cmake --build --preset release
//   g++ -O2 -std=c++20 -Isrc bench/routines.cc build/libqlx2csv_core.a -lpthread -o routines
//   taskset -c 3 ./routines
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "fields.h"

namespace {

constexpr std::size_t kValues = 64 * 1024;
constexpr std::uint64_t kColumns = 1000;
constexpr int kRuns = 200;

double NanosecondsPerValue(const qlx::FieldRoutines& routines,
                           const std::vector<std::int32_t>& values, std::vector<char>& text) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    std::uint64_t column = 0;
    const auto start = std::chrono::steady_clock::now();
    const char* end = routines.format(values.data(), kValues, kColumns, column, text.data());
    const auto stop = std::chrono::steady_clock::now();
    // The text is read, so that the formatting is not left out.
    if (end == text.data() || text[static_cast<std::size_t>(end - text.data()) / 2] == 0) {
      std::puts("no text");
    }
    best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count());
  }
  return best / kValues;
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::vector<std::int32_t> full(kValues + qlx::kFieldGroup), small(kValues + qlx::kFieldGroup);
  for (std::size_t i = 0; i < kValues; ++i) {
    full[i] = static_cast<std::int32_t>(random());
    small[i] = static_cast<std::int32_t>(random() % 10000);
  }
  std::vector<char> text(kValues * (qlx::kMaxFieldBytes + 2) + qlx::kFieldRoom);
  for (const qlx::FieldRoutines& routines : qlx::AvailableFieldRoutines()) {
    const double full_ns = NanosecondsPerValue(routines, full, text);
    const double small_ns = NanosecondsPerValue(routines, small, text);
    std::printf("%s %.3f %.3f\n", routines.name, full_ns, small_ns);
  }
  return 0;
}
