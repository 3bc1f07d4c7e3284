// The row writer: the CSV rows of a QLX file (column blocks of little-endian int32 words),
// written one of a few ways that all write the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "fields.h"
#include "memory_budget.h"
#include "platform.h"
#include "read_in_parts.h"

namespace qlx {

class SlotMemory;

struct RowWriterSettings {
  // Threads that format rows ahead of the writer; 0 formats them on the writer's thread.
  unsigned workers = 0;
  // Threads that read the bands of an input read in parts.
  unsigned readers = 1;
  // The room of each ring slot of text that a worker formats and the writer writes; 0 for the
  // usual.
  std::size_t slot_bytes = 0;
  // What reading in parts may take: the bands' buffers, the slots and the readers' buffers;
  // 0 for kMostInParts.
  std::uint64_t in_parts_bytes = 0;
  // The bands' buffers, and the size of each; 0 for a share of in_parts_bytes. One band is read
  // while the text of the one before is written from the slots, once it is all formatted: one
  // band of twice the rows took less time than two (wide rows far less, their reads fewer and
  // longer), and narrow rows no longer.
  unsigned band_buffers = 1;
  std::uint64_t band_bytes = 0;
};

// Inputs up to this size are converted on the writer's thread alone: starting threads and
// memory for their slots costs more than they save, and the writer's copies of text made on
// other processors take as long as making it.
inline constexpr std::uint64_t kSingleThreadedInput = std::uint64_t{4} << 20;

// Writes the CSV rows of a QLX file: a column count of 0 raises EDivByZero before anything is
// written; a negative one, or more columns than the file has room for, writes nothing. The CSV
// is written front to back by the calling thread alone, whatever the settings; a failure stops
// the other threads before it leaves. Made before the input is read, it decides whether workers
// format ahead of the writer and prepares their slots' memory meanwhile; Prepare then makes
// every large allocation of the rows before the CSV is touched, so that a memory failure leaves
// the CSV as it was.
class RowWriter {
 public:
  // For an input of input_size bytes and the column count that the command line gives, when it
  // is one (the run raises its failure later, once the CSV exists); read whole, or in parts.
  RowWriter(std::uint64_t input_size, std::optional<std::int32_t> column_count, bool in_parts,
            const RowWriterSettings& settings);
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter();

  // The input read whole, or read in parts; hold is released once the memory is touched.
  void Prepare(const unsigned char* data, MemoryHold* hold = nullptr);
  void Prepare(InputReadInParts& input, MemoryHold* hold = nullptr);
  // Writes the rows, with the settled column count, and ends every thread.
  void Write(std::int32_t column_count, platform::Handle csv);

  // Rows made ready to write.
  struct Prepared;

 private:
  void Plan(std::int32_t column_count);

  const std::uint64_t input_size_;
  const bool in_parts_;
  const RowWriterSettings settings_;
  std::optional<std::int32_t> column_count_;
  const unsigned char* data_ = nullptr;
  InputReadInParts* input_ = nullptr;
  MemoryHold* hold_ = nullptr;
  std::unique_ptr<SlotMemory> slot_memory_;
  std::unique_ptr<Prepared> prepared_;
};

// Writes the CSV rows of a QLX file held in data, as RowWriter does.
void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings = {});

namespace detail {

// The ways of writing rows of an input held whole: kTiled copies rows a tile at a time for
// the formatter, on the writer's thread; kThreaded has settings.workers workers format jobs of
// rows ahead of the writer. Both write the same bytes.
enum class WritePath { kTiled, kThreaded };

// The rows, that way, with those routines.
void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, WritePath path, const FieldRoutines& routines,
               const RowWriterSettings& settings);
// The rows of an input read in parts.
void WriteRowsInParts(InputReadInParts& input, std::uint64_t input_size, std::int32_t column_count,
                      platform::Handle csv, const RowWriterSettings& settings);

}  // namespace detail

}  // namespace qlx
