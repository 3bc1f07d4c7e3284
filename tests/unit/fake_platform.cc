/*
 * Implements the platform functions over an in-memory file system, together with the fake
 * functions through which a test sets it up and looks at the results. Names map to shared File
 * objects, and an open handle holds its File too, so an input, its watched copy and an output can
 * meet in the same data. Failures registered by Fail are looked up by operation and name. One
 * mutex guards this state. Reset has to run first, since it is what opens standard output.
 */
#include "fake_platform.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "failures.h"
#include "platform.h"

namespace qlx {
namespace {

struct File {
  std::string data;
  std::uint64_t version = 0;  // counts the changes
  bool write_failed = false;
  int writes_after_failure = 0;
};

struct Failure {
  fake::Operation operation;
  std::string name;
  std::int32_t code;
  std::uint64_t offset;
};

struct OpenFile {
  std::string name;
  std::shared_ptr<File> file;
};

constexpr platform::Handle kStandardOutput = 1;

// Readers call the fake from several threads at once.
std::mutex mutex;
std::map<std::string, std::shared_ptr<File>> files;
std::map<platform::Handle, OpenFile> handles;
// Not put back by Reset, so a handle kept from an earlier test does not come to name a newer file.
platform::Handle next_handle = 10;
std::vector<Failure> failures;
std::string standard_error;
std::size_t write_size = std::size_t{1} << 20;
bool terminal = false;
unsigned terminal_columns = 80;
std::chrono::milliseconds write_delay{0};
std::chrono::milliseconds memory_wait{0};
std::atomic<void (*)() noexcept> on_interrupt{nullptr};

// The caller holds the mutex, which is not recursive; the same goes for Opened and Open below. The
// first match wins, and a failure is not used up: it strikes again at the next call, until Reset.
std::optional<Failure> FailureOf(fake::Operation operation, const std::string& name) {
  for (const Failure& failure : failures) {
    if (failure.operation == operation && failure.name == name) return failure;
  }
  return std::nullopt;
}

OpenFile& Opened(platform::Handle handle) {
  const auto found = handles.find(handle);
  if (found == handles.end()) RaiseInOutError(6);  // the invalid handle's code
  return found->second;
}

platform::Handle Open(const std::string& name, std::shared_ptr<File> file) {
  handles[next_handle] = {name, std::move(file)};
  return next_handle++;
}

}  // namespace

namespace fake {

void Reset() {
  const std::lock_guard lock(mutex);
  files.clear();
  handles.clear();
  failures.clear();
  standard_error.clear();
  write_size = std::size_t{1} << 20;
  terminal = false;
  terminal_columns = 80;
  write_delay = std::chrono::milliseconds(0);
  memory_wait = std::chrono::milliseconds(0);
  handles[kStandardOutput] = {"<standard output>", std::make_shared<File>()};
}

void AddFile(const std::string& name, std::string contents) {
  const std::lock_guard lock(mutex);
  files[name] = std::make_shared<File>(File{std::move(contents)});
}

bool Exists(const std::string& name) {
  const std::lock_guard lock(mutex);
  return files.contains(name);
}

std::string Contents(const std::string& name) {
  const std::lock_guard lock(mutex);
  const auto found = files.find(name);
  return found != files.end() ? found->second->data : std::string();
}

std::string StandardOutputText() {
  const std::lock_guard lock(mutex);
  return handles.at(kStandardOutput).file->data;
}

std::string StandardErrorText() {
  const std::lock_guard lock(mutex);
  return standard_error;
}

void Fail(Operation operation, const std::string& name, std::int32_t code, std::uint64_t offset) {
  const std::lock_guard lock(mutex);
  failures.push_back({operation, name, code, offset});
}

int WritesAfterFailure(const std::string& name) {
  const std::lock_guard lock(mutex);
  return files.at(name)->writes_after_failure;
}

void SetWriteSize(std::size_t size) {
  const std::lock_guard lock(mutex);
  write_size = size;
}

void SetTerminal(bool is_terminal, unsigned columns) {
  const std::lock_guard lock(mutex);
  terminal = is_terminal;
  terminal_columns = columns;
}

void SetWriteDelay(std::chrono::milliseconds delay) {
  const std::lock_guard lock(mutex);
  write_delay = delay;
}

void SetMemoryWait(std::chrono::milliseconds wait) {
  const std::lock_guard lock(mutex);
  memory_wait = wait;
}

bool Interrupt() {
  // Loaded once, so that the pointer tested is the pointer called. The mutex is not held, which
  // leaves the hook free to call functions that take it, such as WriteStandardErrorUnchecked.
  void (*const hook)() noexcept = on_interrupt.load();
  if (hook == nullptr) return false;
  hook();
  return true;
}

}  // namespace fake

namespace platform {

void Initialize() {}

// The tests hand Run its arguments themselves: these are never asked for.
std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  }
  return arguments;
}

bool IsLeadByte(unsigned char) noexcept { return false; }
unsigned ProcessorCount() noexcept { return 4; }
int CurrentProcessor() noexcept { return -1; }
bool AvoidProcessor(int) noexcept { return false; }
// 16 GiB of physical memory, and no memory group; the hold is taken after the wait a test asks.
std::unique_ptr<MemoryLimits> FindMemoryLimits() {
  struct Unlimited final : MemoryLimits {
    MemoryRoom Room() override { return {.physical = std::uint64_t{16} << 30}; }
    MemoryActivity Activity() override { return {}; }
    Handle TakeHold(std::chrono::milliseconds, bool& had_in_time) override {
      // The wait is copied under the lock and slept without it, so other threads can go on using
      // the fake meanwhile.
      std::chrono::milliseconds wait;
      {
        const std::lock_guard lock(mutex);
        wait = memory_wait;
      }
      std::this_thread::sleep_for(wait);
      had_in_time = true;
      return kNoHandle;
    }
    void Pause(std::chrono::milliseconds) override {}
    std::chrono::steady_clock::time_point Now() override { return {}; }
  };
  return std::make_unique<Unlimited>();
}
void ReleaseMemoryBudget(Handle) noexcept {}

// One condition variable for every word: the fake runs in the Windows build too, where the
// standard library's atomic waits have no futex to stand on.
namespace {
std::mutex wait_mutex;
std::condition_variable word_changed;
}  // namespace

// The condition is tested again after every wake, so a wake meant for another word, or a spurious
// one, does not end the wait.
void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  std::unique_lock lock(wait_mutex);
  word_changed.wait(lock, [&] { return word.load(std::memory_order_acquire) != seen; });
}

// Waking a single thread would not do: all words share word_changed, and the one woken might be
// waiting on another word while the right one slept on.
void WakeOne(std::atomic<std::uint32_t>& word) noexcept { WakeAll(word); }

void WakeAll(std::atomic<std::uint32_t>&) noexcept {
  // Taking the mutex closes the gap between a waiter's test and its sleep: without it the notify
  // could fall in between and be lost. The caller must change the word before calling.
  const std::lock_guard lock(wait_mutex);
  word_changed.notify_all();
}

// Brief waits as on Windows: the fake's threads are woken.
bool BriefWaitsEnd() noexcept { return false; }
void WaitBrieflyWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  WaitWhile(word, seen);
}

void* AllocateBlock(std::uint64_t size) noexcept {
  // Where size_t has 32 bits, the cast would cut a larger size down to a small block; such a size
  // gives null instead, as a failed malloc does.
  return size <= SIZE_MAX ? std::malloc(static_cast<std::size_t>(size)) : nullptr;
}
void FreeBlock(void* block, std::uint64_t) noexcept { std::free(block); }

Handle OpenInput(const std::string& argument, const std::string&) {
  const std::lock_guard lock(mutex);
  if (const auto failure = FailureOf(fake::Operation::kOpen, argument)) {
    if (failure->code == fake::kProgramFault) throw std::logic_error("A fault of the program");
    RaiseInOutError(failure->code);
  }
  const auto found = files.find(argument);
  if (found == files.end()) RaiseInOutError(2);  // file not found
  return Open(argument, found->second);
}

std::uint64_t FileSize(Handle file) {
  const std::lock_guard lock(mutex);
  return Opened(file).file->data.size();
}

std::uint64_t ReadAt(Handle file, void* buffer, std::uint64_t size, std::uint64_t offset) {
  const std::lock_guard lock(mutex);
  const OpenFile& opened = Opened(file);
  std::uint64_t end = opened.file->data.size();
  const auto failure = FailureOf(fake::Operation::kRead, opened.name);
  // Code 0 shortens the file instead of failing: with 10 bytes and an offset of 4, a read of 8 at
  // 0 returns 4 bytes and a read at 4 returns 0.
  if (failure && failure->code == 0) end = std::min(end, failure->offset);
  const std::uint64_t count = offset < end ? std::min(size, end - offset) : 0;
  // A read that merely reaches the offset passes; one that crosses it raises and copies nothing.
  // With an offset of 4, reading 4 bytes at 0 succeeds and asking for 5 fails.
  if (failure && failure->code != 0 && offset + size > failure->offset) {
    RaiseInOutError(failure->code);
  }
  std::memcpy(buffer, opened.file->data.data() + offset, static_cast<std::size_t>(count));
  return count;
}

// Readers share the one file.
Handle ReopenForReading(Handle) noexcept { return kNoHandle; }

void CloseInput(Handle file) {
  const std::lock_guard lock(mutex);
  // Copied because the erase destroys the entry. The handle is gone before the failure is raised,
  // and the code given to Fail is not used here: kCloseInputFailed takes its place.
  const std::string name = Opened(file).name;
  handles.erase(file);
  if (FailureOf(fake::Operation::kClose, name)) RaiseInOutError(kCloseInputFailed);
}

namespace {

// An input watched while it is read in parts: a change is a write through any handle.
class FakeWatchedInput final : public WatchedInput {
 public:
  // Changed compares with the version taken here. CreateOutput and Write raise it, even when the
  // bytes come out the same.
  explicit FakeWatchedInput(Handle file) : file_(file), version_(VersionOf(file)) {}
  std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t offset) override {
    return ReadAt(file_, buffer, size, offset);
  }
  bool Changed() override { return VersionOf(file_) != version_; }
  Handle file() const noexcept override { return file_; }
  void Close() override { CloseInput(file_); }

 private:
  static std::uint64_t VersionOf(Handle file) {
    const std::lock_guard lock(mutex);
    return Opened(file).file->version;
  }

  Handle file_;
  std::uint64_t version_;
};

}  // namespace

std::unique_ptr<WatchedInput> WatchInput(Handle input, std::uint64_t) {
  // The copy is a second handle to the same File, so closing either leaves the other open. The
  // lock must end before the FakeWatchedInput is made, as its constructor takes the mutex itself
  // and would deadlock.
  Handle copy;
  {
    const std::lock_guard lock(mutex);
    const OpenFile opened = Opened(input);
    copy = Open(opened.name, opened.file);
  }
  return std::make_unique<FakeWatchedInput>(copy);
}

Handle CreateOutput(const std::string& name, Handle keep_apart) {
  const std::lock_guard lock(mutex);
  if (const auto failure = FailureOf(fake::Operation::kOpen, name)) {
    RaiseInOutError(failure->code);
  }
  std::shared_ptr<File>& file = files[name];
  if (file == nullptr) file = std::make_shared<File>();
  // Compares File objects, not names, and does so before the clear, so an output that is also the
  // input is refused with its data intact. A keep_apart that is not an open handle skips the test.
  if (const auto apart = handles.find(keep_apart);
      apart != handles.end() && apart->second.file == file) {
    RaiseInOutError(kSharingViolation);
  }
  file->data.clear();
  ++file->version;
  return Open(name, file);
}

void Write(Handle file, const char* data, std::size_t size) {
  if (file != kStandardOutput) {
    std::chrono::milliseconds delay;
    {
      const std::lock_guard lock(mutex);
      delay = write_delay;
    }
    std::this_thread::sleep_for(delay);
  }
  const std::lock_guard lock(mutex);
  const OpenFile& opened = Opened(file);
  File& target = *opened.file;
  // Tested before this write can fail, so the first failing write is not counted, only those that
  // follow it.
  if (target.write_failed) ++target.writes_after_failure;
  std::size_t room = size;
  const auto failure = FailureOf(fake::Operation::kWrite, opened.name);
  if (failure) {
    // With 6 bytes stored, an offset of 10 and a write of 8, 4 bytes are appended and then the
    // failure is raised. A write of 4 would fit and succeed. The comparison keeps the unsigned
    // subtraction from wrapping once the file has passed the offset.
    room = failure->offset > target.data.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                      size, failure->offset - target.data.size()))
                                                : 0;
  }
  target.data.append(data, room);
  ++target.version;
  if (room < size) {
    target.write_failed = true;
    RaiseInOutError(failure->code);
  }
}

void WritePieces(Handle file, const Piece* pieces, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Write(file, pieces[i].data, pieces[i].size);
}

std::size_t WriteSize() noexcept {
  const std::lock_guard lock(mutex);
  return write_size;
}

void Close(Handle file) {
  const std::lock_guard lock(mutex);
  const std::string name = Opened(file).name;
  handles.erase(file);
  // Raised with the code the test gave, unlike in CloseInput, and after the handle is gone.
  if (const auto failure = FailureOf(fake::Operation::kClose, name)) {
    RaiseInOutError(failure->code);
  }
}

Handle StandardOutput() noexcept { return kStandardOutput; }

StreamKind Kind(Handle file) {
  return file == kStandardOutput ? StreamKind::kPipe : StreamKind::kFile;
}

void WriteStandardErrorUnchecked(const char* data, std::size_t size) noexcept {
  const std::lock_guard lock(mutex);
  standard_error.append(data, size);
}

bool StandardErrorIsTerminal() noexcept {
  const std::lock_guard lock(mutex);
  return terminal;
}
unsigned TerminalColumns() noexcept {
  const std::lock_guard lock(mutex);
  return terminal_columns;
}
bool InTerminalForeground() noexcept { return true; }
void InterceptInterrupt(void (*hook)() noexcept) noexcept { on_interrupt.store(hook); }
void ReleaseInterrupt() noexcept { on_interrupt.store(nullptr); }

// Writes no closing zero and returns the length instead; a capacity of 4 gives "qlx2".
std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  const std::size_t length = std::min<std::size_t>(capacity, 7);
  std::memcpy(buffer, "qlx2csv", length);
  return length;
}
std::uint32_t CodeOffset(const void*) noexcept { return 0; }
void ToConsoleCodePage(char*, std::size_t) noexcept {}
// What the report wrote goes to the real standard error first, for a test that ends here.
[[noreturn]] void ExitProcess(int status) noexcept {
  std::fwrite(standard_error.data(), 1, standard_error.size(), stderr);
  // Needed because _Exit runs no exit handlers and may leave buffered output unwritten.
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace platform
}  // namespace qlx
