// The row writer over random buffers and column counts against the reference CSV of the
// tests, one way of writing per input, chosen by the input: the tiled order with any set of
// routines, or jobs formatted by the writer itself or, now and then, by worker threads, with
// blocks of any size. The CSV goes to a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failures.h"
#include "fields.h"
#include "reference_csv.h"
#include "row_writer.h"

namespace {

// What the run wrote from the start of the file: the file is not emptied between runs, so
// that its pages are not made anew each time, nor are the buffers.
void Written(int fd, std::string& text) {
  text.resize(static_cast<std::size_t>(lseek(fd, 0, SEEK_CUR)));
  if (pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
}

}  // namespace

// Input: the column count (4 bytes), the way (1 byte: the order, the routines and the workers;
// threads are slow to start, so only the last four values of 256 get any: one worker, or two
// for the last), the block size in 16-byte units (1 byte), then the QLX file. The unit tests
// take more workers through larger shapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::int32_t columns;
  std::memcpy(&columns, data, 4);
  // Keep counts small enough that a few rows fit, and let every sign and size through.
  if (columns > 300 || columns < -300) columns %= 300;
  static const auto all_routines = qlx::AvailableFieldRoutines();
  const unsigned way = data[4];
  const auto order = static_cast<qlx::detail::WritePath>(way % 2);
  const qlx::FieldRoutines& routines = all_routines[way / 2 % all_routines.size()];
  const unsigned workers = way < 252 ? 0 : way < 255 ? 1 : 2;
  const std::size_t slot_bytes = std::size_t{data[5]} * 16;
  data += 6;
  size -= 6;

  static const int fd = memfd_create("rows", 0);
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  try {
    qlx::detail::WriteRows(data, size, columns, fd, order, routines,
                           {.workers = workers, .slot_bytes = slot_bytes});
  } catch (const qlx::EDivByZero&) {
    if (columns != 0) std::abort();
  }
  static std::string written, expected;
  Written(fd, written);
  qlx::testing::ReferenceCsv(data, size, columns, expected);
  if (written != expected) std::abort();
  return 0;
}
