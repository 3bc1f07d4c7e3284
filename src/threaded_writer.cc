// The threaded writer: its workers, the ring's slots of text and their size and memory, and the
// writer that gathers the slots' text into writes.
#include "threaded_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "block.h"
#include "ordered_ring.h"
#include "progress.h"
#include "text_output.h"
#include "threads.h"

namespace qlx {
namespace {

// Jobs of about 400 KiB of text, in slots with room for the worst case of their values, of
// 1 MiB at most: the writer copies the text faster while the ring's text (eight slots) stays
// within a few MiB, and a job's text takes long enough to write for a waiting worker to take
// the next job in time (jobs of half that text came too late, and the writer made them).
// Two slots a worker, and at least eight, so that workers woken once a third of them are free
// refill them before the writer has written the rest. No more: memory a process touches first
// costs much where the host backs it anew (a cloud machine's).
constexpr std::size_t kJobText = 400 * 1024;
constexpr std::size_t kMaxSlotBytes = 1024 * 1024;
constexpr std::uint64_t kSlotsPerWorker = 2;
constexpr std::uint64_t kMinSlots = 8;
constexpr std::uint64_t kMaxSlots = 64;
static_assert(kMaxSlots <= platform::kMaxPieces, "a write gathers at most one piece a slot");

}  // namespace

std::uint64_t SlotCount(unsigned workers, std::uint64_t jobs) noexcept {
  return std::min(std::max(kSlotsPerWorker * workers, kMinSlots), std::min(jobs, kMaxSlots));
}

std::size_t MostSlotMemory(unsigned workers) noexcept {
  return static_cast<std::size_t>(SlotCount(workers, kMaxSlots)) * kMaxSlotBytes;
}

// From the fields of the sampled words (full-range words take 12 bytes a field, words 0..9999
// about 6), and of a whole row at least where a slot holds one: a job of part of a row copies
// each column a word at a time, slower than jobs of whole rows.
std::size_t SlotBytes(const std::vector<std::int32_t>& sample, std::uint64_t values,
                      std::uint64_t columns, std::size_t slot_bytes) noexcept {
  if (slot_bytes == 0) {
    std::uint64_t text = 0;
    char field[kFieldRoom];
    for (const std::int32_t word : sample) {
      text += static_cast<std::uint64_t>(FormatField(word, field) - field);
    }
    const std::uint64_t slot_values = (kMaxSlotBytes - kFieldRoom) / kValueRoom;
    const std::uint64_t job_values =
        text == 0 ? slot_values
                  : std::max(kJobText * sample.size() / text, std::min(columns, slot_values));
    slot_bytes = static_cast<std::size_t>(
        std::min<std::uint64_t>(kMaxSlotBytes, job_values * kValueRoom + kFieldRoom));
  }
  // A slot holds at least a few values with their room, and no more than the whole text.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(
      slot_bytes, 4 * kValueRoom + kFieldRoom,
      std::max<std::uint64_t>(values * kValueRoom, 4 * kValueRoom) + kFieldRoom));
}

// Where the text not yet written starts: a job, and the bytes of its text that are written.
struct ThreadedWriter::TextPosition {
  std::uint64_t job;
  std::size_t offset;
};

ThreadedWriter::ThreadedWriter(TextJobs& jobs, unsigned workers, std::size_t slot_bytes)
    : jobs_(jobs),
      writer_formatter_(workers),
      slot_bytes_(slot_bytes),
      ring_(jobs.jobs(), SlotCount(workers, jobs.jobs())),
      text_(AllocateBlockOf<char>(ring_.slots() * slot_bytes_)) {}

ThreadedWriter::~ThreadedWriter() {
  ring_.Stop();
  jobs_.Stop();
  for (std::thread& worker : workers_) worker.join();
}

// Each write takes the text up to the next multiple of the write size, gathered from the slots
// of consecutive jobs; a slot goes back to the workers once all of its text is written.
void ThreadedWriter::WriteAll(platform::Handle csv) {
  const std::size_t write_size = platform::WriteSize();
  TextPosition written{0, 0};
  std::uint64_t csv_bytes = 0;
  while (written.job < jobs_.jobs()) {
    platform::Piece pieces[kMaxSlots];
    std::size_t count = 0;
    const std::size_t wanted = write_size - static_cast<std::size_t>(csv_bytes % write_size);
    const TextPosition end = Gather(written, wanted, pieces, count);
    jobs_.CheckBeforeWrite();
    platform::WritePieces(csv, pieces, count);
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) size += pieces[i].size;
    csv_bytes += size;
    CountWritten(size);
    if (end.job > written.job) {
      ring_.Retire(end.job);
      CountValuesWritten(jobs_.ValuesThrough(end.job - 1));
    }
    written = end;
  }
}

char* ThreadedWriter::Text(std::uint64_t job) const noexcept {
  return text_.get() + job % ring_.slots() * slot_bytes_;
}

void ThreadedWriter::Make(std::uint64_t job, unsigned formatter) {
  SlotOutput output(Text(job));
  jobs_.Format(job, formatter, output);
  const auto size = static_cast<std::size_t>(output.end() - Text(job));
  assert(size <= slot_bytes_);  // a job's values are no more than its slot has room for
  ring_.Publish(job, size);
}

// The pieces of up to `wanted` bytes of text from `from` on, within the jobs of one turn of the
// ring (the writer waits only for slots that the workers can fill while it holds the others);
// returns where they end. Each job is checked once its text is made.
ThreadedWriter::TextPosition ThreadedWriter::Gather(TextPosition from, std::size_t wanted,
                                                    platform::Piece* pieces, std::size_t& count) {
  std::size_t gathered = 0;
  TextPosition at = from;
  while (gathered < wanted && at.job < jobs_.jobs() && at.job < from.job + ring_.slots()) {
    const std::size_t size = TextSize(at.job);
    jobs_.CheckJob(at.job);
    const std::size_t take = std::min(size - at.offset, wanted - gathered);
    pieces[count++] = {Text(at.job) + at.offset, take};
    gathered += take;
    if (at.offset + take < size) return {at.job, at.offset + take};
    at = {at.job + 1, 0};
  }
  return at;
}

// The size of the job's text, once it is in its slot. A job that no worker has taken yet the
// writer formats itself rather than wait for one: the first job, while the workers start, and
// every job when there are none. Either way it is formatted once, though a write may end inside
// it and the next come back to it.
std::size_t ThreadedWriter::TextSize(std::uint64_t job) {
  if (ring_.ClaimForWriter(job)) Make(job, writer_formatter_);
  return ring_.Await(job);
}

// The slots are touched while a run read whole is still being read (its readers start first):
// memory that a process touches first costs much where the host backs it anew (a cloud
// machine's), and touched later it would take that time from the text's. Then as many workers
// as asked for and the system gives.
void ThreadedWriter::Start() {
  std::memset(text_.get(), 0, static_cast<std::size_t>(ring_.slots()) * slot_bytes_);
  workers_.reserve(writer_formatter_);
  for (unsigned i = 0; i < writer_formatter_; ++i) {
    std::thread worker = ThreadOrNone([this, i] { Work(i); });
    if (!worker.joinable()) break;
    workers_.push_back(std::move(worker));
  }
}

// Workers keep off the processor the writer started on: a woken thread is often put on the
// processor of the one that woke it, and a worker woken onto the writer's waited there while the
// writer wrote. On two processors the writer formatted 19 jobs itself rather than 5.
void ThreadedWriter::Work(unsigned formatter) noexcept {
  platform::AvoidProcessor(writer_processor_);
  for (std::uint64_t job; (job = ring_.Claim()) != OrderedRing::kNoJob;) Make(job, formatter);
}

}  // namespace qlx
