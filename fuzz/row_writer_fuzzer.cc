// The row writer over random buffers and column counts, in every row order, with every set of
// routines, and with workers ahead of the writer (their count and block size from the input),
// against the reference CSV of the tests. The CSV goes to a memory file, emptied for each run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure_report.h"
#include "fields.h"
#include "qlx_csv.h"
#include "reference_csv.h"

namespace {

std::string Written(int fd) {
  std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  return text;
}

}  // namespace

// Input: the column count (4 bytes), the worker count and block size (1 byte each), then the
// QLX file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::int32_t columns;
  std::memcpy(&columns, data, 4);
  // Keep counts small enough that a few rows fit, and let every sign and size through.
  if (columns > 300 || columns < -300) columns %= 300;
  const unsigned workers = data[4] % 4;
  const std::size_t block_bytes = std::size_t{data[5]} * 16;
  data += 6;
  size -= 6;
  const std::string expected = qlx::testing::ReferenceCsv(data, size, columns);
  static const int fd = memfd_create("rows", 0);
  const auto convert = [&](qlx::detail::RowOrder order, const qlx::FieldRoutines& routines,
                           const qlx::RowWriterSettings& settings) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    try {
      qlx::detail::WriteRows(data, size, columns, fd, order, routines, settings);
    } catch (const qlx::EDivByZero&) {
      if (columns != 0) std::abort();
    }
    if (Written(fd) != expected) std::abort();
  };
  static const auto all_routines = qlx::AvailableFieldRoutines();
  convert(qlx::detail::RowOrder::kPlain, qlx::kPortableFieldRoutines, {});
  for (const auto& routines : all_routines) convert(qlx::detail::RowOrder::kTiled, routines, {});
  if (workers > 0) {
    convert(qlx::detail::RowOrder::kTiled, all_routines.back(),
            {.workers = workers, .block_bytes = block_bytes});
  }
  return 0;
}
