// The row writer: the CSV rows of a QLX file (column blocks of little-endian int32 words),
// read into row order a band at a time and written by one writer.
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

struct RowWriterSettings {
  // Threads that format rows ahead of the writer; 0 formats them on the writer's thread.
  unsigned workers = 0;
  // Threads that read the input's bands from its file.
  unsigned readers = 1;
  // The room of each ring slot of text that a worker formats and the writer writes; 0 for the
  // usual.
  std::size_t slot_bytes = 0;
  // What reading in parts may take: the bands' buffers, the slots and the readers' buffers;
  // 0 for kMostInParts.
  std::uint64_t in_parts_bytes = 0;
  // The bands' buffers, and the size of each band read in parts or of an input held in memory;
  // 0 for the usual. One band is read while the text of the one before is written from the
  // slots, once it is all formatted: one band of twice the rows took less time than two (wide
  // rows far less, their reads fewer and longer), and narrow rows no longer.
  unsigned band_buffers = 1;
  std::uint64_t band_bytes = 0;
  // The field routines; none for the best the processor has.
  const FieldRoutines* routines = nullptr;
};

// Inputs up to this size are converted on the writer's thread alone: starting threads and
// memory for their slots costs more than they save, and the writer's copies of text made on
// other processors take as long as making it.
inline constexpr std::uint64_t kSingleThreadedInput = std::uint64_t{4} << 20;
static_assert(kInputReadWholeUnasked <= kSingleThreadedInput,
              "an input read whole without asking for the budget starts no threads");

// The workers of an input of input_size bytes: none up to kSingleThreadedInput.
inline unsigned WorkersFor(std::uint64_t input_size, unsigned workers) noexcept {
  return input_size > kSingleThreadedInput ? workers : 0;
}

// Rows narrower than this, held in memory as the file holds them, are placed in row order by
// each formatter as it comes to them: read whole into one band, they took a pass more over
// memory.
inline constexpr std::int64_t kGatheredColumns = 64;

// True where an input read whole is held in memory as it is in its file, its rows placed by
// the formatters (the writer alone without workers): where no other thread formats, or its rows
// are narrow (or there is no count to tell).
inline bool HeldWhole(unsigned workers, std::optional<std::int32_t> column_count) noexcept {
  return workers == 0 || !column_count || *column_count < kGatheredColumns;
}

// Writes the CSV rows of a QLX file: a column count of 0 raises EDivByZero before anything is
// written; a negative one, or more columns than the file has room for, writes nothing. The CSV
// is written front to back by the calling thread alone, whatever the settings; a failure stops
// the other threads before it leaves. Made before the CSV is touched, it makes every large
// allocation of the rows then, so that a memory failure leaves the CSV as it was.
class RowWriter {
 public:
  // The rows of input, of input_size bytes, for the column count that the command line gives,
  // when it is one (the run raises its failure once the CSV exists), read whole or in parts:
  // their bands planned and their memory allocated. An input held in memory is placed in row
  // order a band at a time as its text is written; one read whole from its file is read now,
  // as one band, by readers on every processor, raising the failure of a read; one read in
  // parts is read a band at a time as its text is written, and hold is released once its
  // bands' memory is touched.
  RowWriter(InputReadInParts& input, std::uint64_t input_size,
            std::optional<std::int32_t> column_count, bool in_parts,
            const RowWriterSettings& settings, MemoryHold* hold = nullptr);
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  ~RowWriter();

  // Writes the rows, and ends every thread.
  void Write(platform::Handle csv);

  // Rows made ready to write.
  struct Prepared;

 private:
  const std::optional<std::int32_t> column_count_;
  std::unique_ptr<Prepared> prepared_;
};

namespace detail {

// The rows of input, read whole or in parts, as a run writes them.
void WriteRows(InputReadInParts& input, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, bool in_parts, const RowWriterSettings& settings);

}  // namespace detail

}  // namespace qlx
