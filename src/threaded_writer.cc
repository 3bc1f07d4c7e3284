// The threaded writer: workers, their formatters and the ring's slots of text, and the writer
// that gathers the slots' text into writes.
#include "threaded_writer.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "buffer.h"
#include "ordered_ring.h"
#include "row_writer.h"
#include "rows.h"

namespace qlx {
namespace {

// Jobs of about 400 KiB of text, in slots with room for the worst case of their values, of
// 1 MiB at most: the writer copies the text faster while the ring's text (eight slots) stays
// within a few MiB, and a job's text takes long enough to write for a waiting worker to take
// the next job in time (jobs of 200 KB of text came too late, and the writer made them).
// Two slots a worker, and at least eight, so that workers woken once a third of them are free
// refill them before the writer has written the rest. No more: memory a process touches first
// costs a millisecond per MiB or more where the host backs it anew (a cloud machine's, this
// one's).
constexpr std::size_t kJobText = 400 * 1024;
constexpr std::size_t kMaxSlotBytes = 1024 * 1024;
constexpr std::uint64_t kTextSamples = 1024;
constexpr std::uint64_t kSlotsPerWorker = 2;
constexpr std::uint64_t kMinSlots = 8;
constexpr std::uint64_t kMaxSlots = 64;
static_assert(kMaxSlots <= platform::kMaxPieces, "a write gathers at most one piece a slot");

// The slots of a ring for `workers` workers and the jobs given.
std::uint64_t SlotCount(unsigned workers, std::uint64_t jobs) noexcept {
  return std::min(std::max(kSlotsPerWorker * workers, kMinSlots), std::min(jobs, kMaxSlots));
}

// The room of a slot for jobs of about kJobText bytes of text, from the fields of values sampled
// across the data (full-range words take 12 bytes a field, words 0..9999 about 6), and of a
// whole row at least where a slot holds one: a part of a row gathers each column a word at a
// time (65,536 columns took 1.16 times as long in jobs of half a row).
std::size_t UsualSlotBytes(const unsigned char* data, std::uint64_t rows,
                           std::uint64_t columns) noexcept {
  const std::uint64_t values = rows * columns;
  const std::uint64_t samples = std::min(values, kTextSamples);
  const std::uint64_t stride = values / samples;
  std::uint64_t text = 0;
  char field[kFieldRoom];
  for (std::uint64_t i = 0; i < samples; ++i) {
    text += static_cast<std::uint64_t>(FormatField(LoadWord(data + 4 * i * stride), field) - field);
  }
  const std::uint64_t slot_values = (kMaxSlotBytes - kFieldRoom) / kValueRoom;
  const std::uint64_t job_values =
      std::max(kJobText * samples / text, std::min(columns, slot_values));
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(kMaxSlotBytes, job_values * kValueRoom + kFieldRoom));
}

Buffer<char> SlotsOf(SlotMemory* memory, std::size_t bytes) {
  if (memory != nullptr) {
    if (Buffer<char> prepared = memory->Take(bytes)) return prepared;
  }
  return AllocateBuffer<char>(bytes);
}

// Where the text not yet written starts: a job, and the bytes of its text that are written.
struct TextPosition {
  std::uint64_t job;
  std::size_t offset;
};

class ThreadedWriter {
 public:
  ThreadedWriter(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                 const FieldRoutines& routines, unsigned workers, std::size_t slot_bytes,
                 LargeInput* large, SlotMemory* memory)
      // A slot holds at least a few values with their room, and no more than the whole text.
      : slot_bytes_(static_cast<std::size_t>(std::clamp<std::uint64_t>(
            slot_bytes != 0 ? slot_bytes : UsualSlotBytes(data, rows, columns),
            4 * kValueRoom + kFieldRoom,
            std::max(rows * columns * kValueRoom, 4 * kValueRoom) + kFieldRoom))),
        plan_(rows, columns, (slot_bytes_ - kFieldRoom) / kValueRoom),
        layout_(rows, columns,
                std::min(kMaxTileWords, 2 * (slot_bytes_ / kValueRoom) + kTileWords)),
        ring_(plan_.jobs(), SlotCount(workers, plan_.jobs())),
        text_(SlotsOf(memory, ring_.slots() * slot_bytes_)),
        large_(large) {
    // One formatter per worker, and the writer's own, last.
    formatters_.reserve(workers + 1);
    for (unsigned i = 0; i <= workers; ++i) formatters_.emplace_back(data, layout_, routines);
    Start(workers);
  }
  ThreadedWriter(const ThreadedWriter&) = delete;
  ThreadedWriter& operator=(const ThreadedWriter&) = delete;
  ~ThreadedWriter() {
    ring_.Stop();
    for (std::thread& worker : workers_) worker.join();
  }

  // Each write takes the text up to the next multiple of the write size, gathered from the
  // slots of consecutive jobs; a slot goes back to the workers once all of its text is written.
  void WriteAll(platform::Handle csv) {
    const std::size_t write_size = platform::WriteSize();
    TextPosition written{0, 0};
    std::uint64_t csv_bytes = 0;
    while (written.job < plan_.jobs()) {
      platform::Piece pieces[kMaxSlots];
      std::size_t count = 0;
      const std::size_t wanted = write_size - csv_bytes % write_size;
      const TextPosition end = Gather(written, wanted, pieces, count);
      if (large_ != nullptr) large_->CheckUnchanged();
      platform::WritePieces(csv, pieces, count);
      for (std::size_t i = 0; i < count; ++i) csv_bytes += pieces[i].size;
      if (end.job > written.job) ring_.Retire(end.job);
      written = end;
    }
  }

 private:
  char* Text(std::uint64_t job) const noexcept {
    return text_.get() + job % ring_.slots() * slot_bytes_;
  }

  // The pieces of up to `wanted` bytes of text from `from` on, within the jobs of one turn of
  // the ring (the writer waits only for slots that the workers can fill while it holds the
  // others); returns where they end.
  TextPosition Gather(TextPosition from, std::size_t wanted, platform::Piece* pieces,
                      std::size_t& count) {
    std::size_t gathered = 0;
    TextPosition at = from;
    while (gathered < wanted && at.job < plan_.jobs() && at.job < from.job + ring_.slots()) {
      const std::size_t size = TextSize(at.job);
      const std::size_t take = std::min(size - at.offset, wanted - gathered);
      pieces[count++] = {Text(at.job) + at.offset, take};
      gathered += take;
      if (at.offset + take < size) return {at.job, at.offset + take};
      at = {at.job + 1, 0};
    }
    return at;
  }

  // The size of the job's text, once it is in its slot. A job that no worker has taken yet the
  // writer formats itself rather than wait for one: the first job, while the workers start,
  // and every job when there are none. Either way it is formatted once, though a write may end
  // inside it and the next come back to it.
  std::size_t TextSize(std::uint64_t job) {
    if (ring_.ClaimForWriter(job)) ring_.Publish(job, FormatJob(job, formatters_.back()));
    return ring_.Await(job);
  }

  std::size_t FormatJob(std::uint64_t job, SpanFormatter& formatter) {
    SlotOutput output(Text(job));
    formatter.Format(plan_[job], output);
    return static_cast<std::size_t>(output.end() - Text(job));
  }

  // As many workers as asked for and the system gives.
  void Start(unsigned workers) noexcept {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        workers_.emplace_back([this, &formatter = formatters_[i]] { Work(formatter); });
      } catch (const std::system_error&) {
        break;
      }
    }
  }

  // Workers keep off the processor the writer started on: a woken thread is often put on the
  // processor of the one that woke it, and a worker woken onto the writer's waited there while
  // the writer wrote. On two processors the writer formatted 19 jobs itself rather than 5.
  void Work(SpanFormatter& formatter) noexcept {
    platform::AvoidProcessor(writer_processor_);
    for (std::uint64_t job; (job = ring_.Claim()) != OrderedRing::kNoJob;) {
      ring_.Publish(job, FormatJob(job, formatter));
    }
  }

  const std::size_t slot_bytes_;
  const JobPlan plan_;
  const TileLayout layout_;
  OrderedRing ring_;
  Buffer<char> text_;
  LargeInput* large_;
  std::vector<SpanFormatter> formatters_;
  const int writer_processor_ = platform::CurrentProcessor();  // the writer's, as it starts
  std::vector<std::thread> workers_;  // last: started after everything they use, joined first
};

}  // namespace

SlotMemory::SlotMemory(std::uint64_t input_size, unsigned workers) noexcept {
  const std::size_t size = SlotCount(workers, kMaxSlots) * kMaxSlotBytes;  // the most they take
  if (!WrittenWithWorkers(input_size, workers) || input_size / 4 * kValueRoom < size) return;
  try {
    preparer_ = std::thread([this, size] {
      void* block = platform::AllocateBlock(size);
      if (block == nullptr) return;  // the writer's own allocation says so, if it fails too
      std::memset(block, 0, size);
      block_ = static_cast<char*>(block);
      size_ = size;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the writer allocates the slots when it starts.
  }
}

SlotMemory::~SlotMemory() {
  if (preparer_.joinable()) preparer_.join();
  if (block_ != nullptr) platform::FreeBlock(block_, size_);
}

Buffer<char> SlotMemory::Take(std::size_t bytes) {
  if (preparer_.joinable()) preparer_.join();
  if (block_ == nullptr || bytes > size_) return Buffer<char>(nullptr, {0});
  return Buffer<char>(std::exchange(block_, nullptr), FreeBuffer{size_});
}

void WriteThreaded(const unsigned char* data, std::uint64_t rows, std::uint64_t columns,
                   platform::Handle csv, const FieldRoutines& routines, unsigned workers,
                   std::size_t slot_bytes, LargeInput* large, SlotMemory* memory) {
  ThreadedWriter(data, rows, columns, routines, workers, slot_bytes, large, memory).WriteAll(csv);
}

}  // namespace qlx
