// The QLX layout (column blocks of little-endian int32 words) and the CSV rows written from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields.h"
#include "platform.h"

namespace qlx {

// An input too large to read whole: read a part at a time as its rows are written, and
// watched, so that the CSV stays a prefix of the text of the file as it was.
class LargeInput {
 public:
  // Reads size bytes from offset into buffer; a file that ends first is a read beyond its end.
  virtual void Read(unsigned char* buffer, std::uint64_t size, std::uint64_t offset) = 0;
  // Raises EInOutError when the file may no longer be as it was.
  virtual void CheckUnchanged() = 0;

 protected:
  ~LargeInput() = default;
};

struct RowWriterSettings {
  // Threads that format rows ahead of the writer; 0 formats them on the writer's thread.
  unsigned workers = 0;
  // The size of each block of text a worker formats and the writer writes; 0 for the usual.
  std::size_t block_bytes = 0;
  // The input, when it is too large to have been read whole (data is then unused): its rows
  // are read a band at a time into a buffer of a few megabytes, so that the memory the run
  // takes does not grow with the file whatever its shape, and the file is checked before
  // each write of the CSV.
  LargeInput* large = nullptr;
  // The size of the buffer a band of a large input's rows is read into; 0 for the usual.
  std::uint64_t band_bytes = 0;
};

// Inputs up to this size are converted on the writer's thread alone: starting threads would
// cost more than they save.
inline constexpr std::uint64_t kSingleThreadedInput = 256 * 1024;

// Writes the CSV rows of a QLX file held in data. A column count of 0 raises EDivByZero
// before anything is written; a negative one, or more columns than the file has room for,
// writes nothing. The CSV is written front to back by the calling thread alone, whatever the
// settings; a failure stops the workers before it leaves.
void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings = {});

namespace detail {

// kPlain reads each word where it lies and formats it alone; kTiled gathers rows a tile at a
// time for the formatter, on the writer's thread; kJobs cuts the text into jobs that
// settings.workers workers format ahead of the writer (with none, the writer formats each job
// when it comes to it). All write the same bytes.
enum class RowOrder { kPlain, kTiled, kJobs };

// The rows in that order, with those routines.
void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, RowOrder order, const FieldRoutines& routines,
               const RowWriterSettings& settings);

}  // namespace detail

}  // namespace qlx
