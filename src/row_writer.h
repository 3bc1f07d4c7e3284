// The row writer: the CSV rows of a QLX file (column blocks of little-endian int32 words),
// written one of a few ways that all write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields.h"
#include "platform.h"

namespace qlx {

class SlotMemory;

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
  // Threads that read each band of a large input, the writer's among them.
  unsigned readers = 1;
  // The room of each ring slot of text that a worker formats and the writer writes; 0 for the
  // usual.
  std::size_t slot_bytes = 0;
  // The input, when it is too large to have been read whole (data is then unused): its rows
  // are read a band at a time into a buffer of a few tens of megabytes, so that the memory the
  // run takes does not grow with the file whatever its shape, and the file is checked before
  // each write of the CSV.
  LargeInput* large = nullptr;
  // The size of the buffer a band of a large input's rows is read into; 0 for the usual.
  std::uint64_t band_bytes = 0;
  // Memory prepared for the workers' slots of text, taken when large enough; none allocates
  // it when the workers start.
  SlotMemory* slot_memory = nullptr;
};

// Inputs up to this size are converted on the writer's thread alone: starting threads and
// memory for their slots costs more than they save (2-4 MiB: 1.03-1.07 of the bound alone,
// 1.13-1.20 with workers; 8 MiB alike; 16 MiB 1.21 alone, 1.08 with workers).
inline constexpr std::uint64_t kSingleThreadedInput = std::uint64_t{4} << 20;

// Whether an input of input_size bytes is written with up to `workers` workers ahead of the
// writer.
inline bool WrittenWithWorkers(std::uint64_t input_size, unsigned workers) noexcept {
  return workers > 0 && input_size > kSingleThreadedInput;
}

// Writes the CSV rows of a QLX file held in data. A column count of 0 raises EDivByZero
// before anything is written; a negative one, or more columns than the file has room for,
// writes nothing. The CSV is written front to back by the calling thread alone, whatever the
// settings; a failure stops the workers before it leaves.
void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings = {});

namespace detail {

// The ways of writing rows: kPlain reads each word where it lies and formats it alone;
// kTiled gathers rows a tile at a time for the formatter, on the writer's thread; kThreaded
// has settings.workers workers format jobs of rows ahead of the writer. All write the same
// bytes.
enum class WritePath { kPlain, kTiled, kThreaded };

// The rows, that way, with those routines.
void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, WritePath path, const FieldRoutines& routines,
               const RowWriterSettings& settings);

}  // namespace detail

}  // namespace qlx
