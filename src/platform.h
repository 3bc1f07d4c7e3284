// The few services of the operating system that the converter uses. One implementation per
// system, in its own file. A failed file or stream operation raises EInOutError with the
// system's code, unless its comment says otherwise.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qlx::platform {

using Handle = std::intptr_t;

enum class StreamKind { kConsole, kFile, kPipe, kUnknown };

// Process start-up: stream modes and signal dispositions.
void Initialize();

// The arguments after the program's name, none of them empty.
std::vector<std::string> Arguments(int argc, char** argv);

// True when byte starts a double-byte character of the system's code page.
bool IsLeadByte(unsigned char byte) noexcept;

inline constexpr Handle kNoHandle = -1;

// The processors this process may run on.
unsigned ProcessorCount() noexcept;
// The processor the calling thread runs on now, or -1 where that is not known.
int CurrentProcessor() noexcept;
// Takes processor out of those the calling thread may run on, unless no other is left; true
// when it is out. Where the system cannot, or processor is -1, the thread runs where it ran.
bool AvoidProcessor(int processor) noexcept;
// The memory this process may still take, as the system shows it now (UINT64_MAX for no
// limit): the room its memory groups' limits leave (a container's, a CI job's: each limit less
// what the group holds that cannot be reclaimed at once, its anonymous and kernel memory and
// its dirty file cache), the smallest of those limits, and the room within the process's own
// limits of address space and data less what it has mapped, which no wait makes larger.
struct MemoryRoom {
  std::uint64_t group_room = UINT64_MAX;
  std::uint64_t group_limit = UINT64_MAX;
  std::uint64_t process_room = UINT64_MAX;
  std::uint64_t physical = UINT64_MAX;
};
// What the others in the memory groups do, for a run that waits for room: the groups' usage
// and a digest of the group's processes; not watchable where the system shows nothing of them
// (a Windows job), and a run then waits for nothing.
struct MemoryActivity {
  std::uint64_t usage = 0;
  std::uint64_t processes = 0;
  bool watchable = true;
};
// The memory limits that bind this process, found once. Runs of this program whose groups
// share a limit take the hold one at a time while they claim memory (read the room, allocate
// and touch), so that each sees what the ones before it took.
class MemoryLimits {
 public:
  virtual ~MemoryLimits() = default;
  virtual MemoryRoom Room() = 0;
  virtual MemoryActivity Activity() = 0;
  // The hold, waited for at most `most`; kNoHandle where there is nothing to hold (then
  // had_in_time stays true) or it was not had in time (then had_in_time becomes false).
  virtual Handle TakeHold(std::chrono::milliseconds most, bool& had_in_time) = 0;
  // A pause of a wait for room.
  virtual void Pause(std::chrono::milliseconds pause) = 0;
  virtual std::chrono::steady_clock::time_point Now() = 0;
};
std::unique_ptr<MemoryLimits> FindMemoryLimits();
// Lets go of a hold of TakeHold.
void ReleaseMemoryBudget(Handle hold) noexcept;

// Threads waiting for a word to change, with no lock held: a futex on Linux, WaitOnAddress on
// Windows (whose condition variables, under Wine, take a round trip to the Wine server for
// every wait and every wake). WaitWhile returns once word may no longer hold seen, at times
// sooner; WakeOne wakes one thread waiting on word, WakeAll every one.
void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept;
void WakeOne(std::atomic<std::uint32_t>& word) noexcept;
void WakeAll(std::atomic<std::uint32_t>& word) noexcept;
// WaitBrieflyWhile returns as WaitWhile does and, where BriefWaitsEnd() (Linux), also after
// about kBriefWait unwoken. Windows' timed waits last a timer tick (1 to 15.6 ms) at the least:
// there it waits for a wake, as WaitWhile does.
inline constexpr std::chrono::microseconds kBriefWait{50};
bool BriefWaitsEnd() noexcept;
void WaitBrieflyWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept;

// A block of size bytes (the input's, a tile, the slots of text, a band: every block the program
// takes), or nullptr when there is no memory for it.
void* AllocateBlock(std::uint64_t size) noexcept;
// Releases a block of AllocateBlock, given the size it was allocated with.
void FreeBlock(void* block, std::uint64_t size) noexcept;

// An input too large for memory, held open and watched while it is read a part at a time.
class WatchedInput {
 public:
  virtual ~WatchedInput() = default;
  // As ReadAt.
  virtual std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t offset) = 0;
  // True when the file may no longer be as it was when watching began.
  virtual bool Changed() = 0;
  // The open file, which the CSV must not be.
  virtual Handle file() const noexcept = 0;
  // Stops watching and closes the file, as CloseInput does.
  virtual void Close() = 0;
};

// Watches the open input, of the size given, until Close: under a read lease where the system
// gives one (then no other process opens the file for writing or cuts it without this one
// being told, and the lease is given up as it asks, so that it is not held up), or on a handle
// that shares the file with readers only (Windows: no writer opens it meanwhile), and by its
// size and modification time. Raises EInOutError 32 (the sharing violation) when some process
// has the file open for writing, a shared writable mapping included, and kNotAFile for a
// device, which nothing guards (Linux). nullptr where the system cannot watch it: it is then
// read whole.
std::unique_ptr<WatchedInput> WatchInput(Handle input, std::uint64_t size);

// The same file opened anew for reading, an open file of its own (a thread that reads with it
// shares nothing with the others); kNoHandle where the system cannot, and then the threads
// share file. Closed with CloseInput.
Handle ReopenForReading(Handle file) noexcept;

// Opens the existing input for reading. The argument is the name as typed, the input name its
// upper-cased form; the system decides which of the two names the file. Anything but a file of
// known size (a pipe, a console or another character device, a socket) is refused with
// kNotAFile, without waiting for a writer.
Handle OpenInput(const std::string& argument, const std::string& input_name);
std::uint64_t FileSize(Handle file);
// Reads from offset until size bytes are in buffer or the file ends; returns the count read.
// Safe to call from several threads at once on one handle.
std::uint64_t ReadAt(Handle file, void* buffer, std::uint64_t size, std::uint64_t offset);
// A failure to close is the program's own code 1, whatever the system says.
void CloseInput(Handle file);

// Opens the named file for writing, made when missing. A regular file is then taken for this
// run and emptied (truncated) in place; it is refused, unchanged, with code 5 when it exists and
// nobody may write it or the system's protections of a sticky directory forbid writing it, and with
// code 32 (the sharing violation) when it is or may be the same file as standard output, standard
// error or keep_apart (the input read in parts), or when another process holds it or a lock on it.
// Devices and pipes are neither locked nor emptied.
Handle CreateOutput(const std::string& name, Handle keep_apart = kNoHandle);
// Writes every byte, retrying partial writes; a write that takes nothing fails with code 29.
void Write(Handle file, const char* data, std::size_t size);
// The same for pieces of text written one after another, together where the system can.
struct Piece {
  const char* data;
  std::size_t size;
};
inline constexpr std::size_t kMaxPieces = 64;
// At most kMaxPieces pieces.
void WritePieces(Handle file, const Piece* pieces, std::size_t count);
// The size of the threaded writer's gathered writes of the CSV, at offsets that are multiples
// of it (the last write shorter): what this system writes quickest. The single writer of small
// inputs writes a fraction of it at a time.
std::size_t WriteSize() noexcept;
void Close(Handle file);

Handle StandardOutput() noexcept;
StreamKind Kind(Handle file);

// Standard error, unchecked: used only by the failure report and the progress line.
void WriteStandardErrorUnchecked(const char* data, std::size_t size) noexcept;

// Standard error as a terminal, for the progress line: true when it is one (on Windows, a
// console whose mode can be read).
bool StandardErrorIsTerminal() noexcept;
// The terminal's width in columns; 0 where it tells none.
unsigned TerminalColumns() noexcept;
// False while the run is in the background of its terminal (another process group is the one
// the terminal's keys go to): nothing may be drawn on it then.
bool InTerminalForeground() noexcept;

// The interrupt (Ctrl+C; on Windows also Ctrl+Break and the closing of the console) while the
// progress line may be drawn: on_interrupt runs first, on a thread of its own where it may wait
// for a lock, and then the interrupt ends the process as it would have without it (by SIGINT;
// with STATUS_CONTROL_C_EXIT). Called on the run's thread before it starts any other: on Linux
// the signal is then blocked in every thread of the run and taken by one of the platform's own;
// nothing changes where the program was started with it ignored, or no thread is to be had.
void InterceptInterrupt(void (*on_interrupt)() noexcept) noexcept;
// As it was before, on the same thread: an interrupt that came meanwhile ends the process now.
void ReleaseInterrupt() noexcept;

// The executable's file name without its directory, cut to capacity; returns its length.
std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept;
// The part of path after the last of the separators, cut to capacity, into buffer; returns its
// length. For ModuleName.
inline std::size_t CopyFileName(std::string_view path, std::string_view separators, char* buffer,
                                std::size_t capacity) noexcept {
  const std::size_t last = path.find_last_of(separators);
  const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  return name.copy(buffer, capacity);
}
// The address as an offset from the executable's load address.
std::uint32_t CodeOffset(const void* address) noexcept;
// Converts report text to the console's code page, in place.
void ToConsoleCodePage(char* text, std::size_t size) noexcept;

[[noreturn]] void ExitProcess(int status) noexcept;

}  // namespace qlx::platform
