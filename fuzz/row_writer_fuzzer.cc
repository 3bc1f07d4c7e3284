// The row writer over random buffers and column counts against the reference CSV of the
// tests, one way of reading per input, chosen by the input: held in memory, read whole into one
// band or read in parts, with any set of routines, bands and slots of any size, and now and
// then reader and worker threads. The CSV goes to a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failures.h"
#include "fields.h"
#include "input_in_memory.h"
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

// Input: the column count (4 bytes); the way (1 byte: held, read whole or in parts, the
// routines, and the threads: they are slow to start, so only the last four values of 256 get
// any, one reader and one worker, or two of each for the last); the band size in 16-byte units
// (1 byte, 0 for the usual), the slot size in 16-byte units (1 byte); then the QLX file. The
// unit tests take more threads through larger shapes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  std::int32_t columns;
  std::memcpy(&columns, data, 4);
  // Keep counts small enough that a few rows fit, and let every sign and size through.
  if (columns > 300 || columns < -300) columns %= 300;
  static const auto all_routines = qlx::AvailableFieldRoutines();
  const unsigned way = data[4];
  const bool held = way % 3 == 0, in_parts = way % 3 == 2;
  const qlx::FieldRoutines& routines = all_routines[way / 3 % all_routines.size()];
  const unsigned threads = way < 252 ? 0 : way < 255 ? 1 : 2;
  const std::uint64_t band_bytes = std::uint64_t{data[5]} * 16;
  const std::size_t slot_bytes = std::size_t{data[6]} * 16;
  data += 7;
  size -= 7;

  static const int fd = memfd_create("rows", 0);
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
  qlx::testing::InputInMemory input(data, size, held);
  try {
    qlx::detail::WriteRows(input, size, columns, fd, in_parts,
                           {.workers = threads,
                            .readers = threads,
                            .slot_bytes = slot_bytes,
                            .band_bytes = band_bytes,
                            .routines = &routines});
  } catch (const qlx::EDivByZero&) {
    if (columns != 0) std::abort();
  }
  static std::string written, expected;
  Written(fd, written);
  qlx::testing::ReferenceCsv(data, size, columns, expected);
  if (written != expected) std::abort();
  return 0;
}
