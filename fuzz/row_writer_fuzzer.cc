// The row writer over random buffers and column counts, in every row order and with every
// formatter, against the reference CSV of the tests.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::int32_t columns;
  std::memcpy(&columns, data, 4);
  // Keep counts small enough that a few rows fit, and let every sign and size through.
  if (columns > 300 || columns < -300) columns %= 300;
  data += 4;
  size -= 4;
  const std::string expected = qlx::testing::ReferenceCsv(data, size, columns);
  static const int fd = memfd_create("rows", 0);
  for (const auto order : {qlx::detail::RowOrder::kPlain, qlx::detail::RowOrder::kTiled}) {
    for (const auto& formatter : qlx::AvailableFieldFormatters()) {
      if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
      try {
        qlx::detail::WriteRows(data, size, columns, fd, order, formatter.format);
      } catch (const qlx::EDivByZero&) {
        if (columns != 0) std::abort();
      }
      if (Written(fd) != expected) std::abort();
    }
  }
  return 0;
}
