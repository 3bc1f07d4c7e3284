// Win32 services: the raw command line, handles, the system's own error codes and code pages.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "failure_report.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// Reads and writes are split below what one call can count.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;

[[noreturn, gnu::noinline]] void RaiseLastError() {
  RaiseInOutErrorAt(static_cast<std::int32_t>(GetLastError()), __builtin_return_address(0));
}

HANDLE ToHandle(Handle file) noexcept { return reinterpret_cast<HANDLE>(file); }
Handle FromHandle(HANDLE file) noexcept { return reinterpret_cast<Handle>(file); }

}  // namespace

namespace {

// Windows ends a console program stopped by Ctrl+C, Ctrl+Break or the closing of its console
// with STATUS_CONTROL_C_EXIT, so that a script sees a failure; Wine ends it with 0. Whatever
// write is under way, the CSV keeps a prefix of its text. The process ends at once, as a kill
// would end it: ExitProcess, waiting for the loader while the workers' threads ended, let
// Wine 10 end some runs with 0 all the same.
BOOL WINAPI OnConsoleStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;  // not reached: the process has ended
}

}  // namespace

void Initialize() {
  if (!SetConsoleCtrlHandler(OnConsoleStop, TRUE)) RaiseLastError();
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> words = SplitCommandLine(GetCommandLineA(), IsLeadByte);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

bool IsLeadByte(unsigned char byte) noexcept { return IsDBCSLeadByte(byte) != 0; }

unsigned ProcessorCount() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<unsigned>(__builtin_popcountll(process));
}

// Affinity masks name the processors of one group: beyond the first, none is named.
int CurrentProcessor() noexcept {
  PROCESSOR_NUMBER number;
  GetCurrentProcessorNumberEx(&number);
  return number.Group == 0 && number.Number < 64 ? number.Number : -1;
}

bool AvoidProcessor(int processor) noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (processor < 0 || processor >= 64) return false;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  const DWORD_PTR others = process & ~(DWORD_PTR{1} << processor);
  if (others == 0 || others == process) return false;
  return SetThreadAffinityMask(GetCurrentThread(), others) != 0;
}

std::uint64_t UsableMemory() noexcept {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

void WaitWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  // Returns early on a spurious wake, as the caller allows.
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &seen, sizeof seen, INFINITE);
}

void WakeOne(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressSingle(&word); }

void WakeAll(std::atomic<std::uint32_t>& word) noexcept { WakeByAddressAll(&word); }

bool BriefWaitsEnd() noexcept { return false; }

void WaitBrieflyWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
  WaitWhile(word, seen);
}

void* AllocateBlock(std::uint64_t size) noexcept {
  return size > SIZE_MAX ? nullptr : std::malloc(static_cast<std::size_t>(size));
}

void FreeBlock(void* block, std::uint64_t) noexcept { std::free(block); }

// Inputs are always read whole, so that a conversion never depends on a file that another
// process may change: one too large for memory fails with Out of memory.
std::unique_ptr<WatchedInput> WatchInput(Handle, std::uint64_t) { return nullptr; }

// Windows names are not case-sensitive: the upper-cased name opens the same file.
Handle OpenInput(const std::string&, const std::string& input_name) {
  const HANDLE file =
      CreateFileA(input_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  return FromHandle(file);
}

std::uint64_t FileSize(Handle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(file), &size)) RaiseLastError();
  return static_cast<std::uint64_t>(size.QuadPart);
}

// An offset in the OVERLAPPED structure reads from there even on a handle opened for
// synchronous reads, so that threads can share the handle. The buffer's pages are touched
// first, on the thread that fills them: under Wine, a read into pages not yet in memory made
// a 64 MiB snapshot three times slower, and four readers slower than one.
std::uint64_t ReadAt(Handle file, void* buffer, std::uint64_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const std::uint64_t page = system.dwPageSize;
  for (std::uint64_t at = 0; at < size; at += page) static_cast<volatile char*>(buffer)[at] = 0;
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t left = size - done;
    const DWORD chunk = left < kMaxTransfer ? static_cast<DWORD>(left) : kMaxTransfer;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(ToHandle(file), bytes + done, chunk, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      RaiseLastError();
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void CloseInput(Handle file) {
  if (!CloseHandle(ToHandle(file))) RaiseInOutError(kCloseInputFailed);
}

// The sharing mode keeps every other writer off the CSV while it is open, standard output
// redirected to it included: they get, or give, the sharing violation. The build maps no
// input, so there is none to keep apart. A new CSV is made with CREATE_NEW, which touches no
// file that exists; only when that fails is the name opened with CREATE_ALWAYS, whose result
// (an existing file replaced, or the failure) is the run's. Wine's CREATE_ALWAYS empties even
// the file it has just made, and ext4 answers an emptied file by writing all of its text to
// the disk at close: 60 to 300 ms for a CSV of 205 MB.
Handle CreateOutput(const std::string& name, Handle) {
  const auto open = [&name](DWORD disposition) {
    return CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE file = open(CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) file = open(CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  return FromHandle(file);
}

void Write(Handle file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size < kMaxTransfer ? static_cast<DWORD>(size) : kMaxTransfer;
    DWORD written = 0;
    if (!WriteFile(ToHandle(file), data, chunk, &written, nullptr)) RaiseLastError();
    if (written == 0) RaiseInOutError(kWriteFault);  // retrying would wait forever
    data += written;
    size -= written;
  }
}

// Gathered writes need unbuffered files on Windows, so the pieces are copied together into one
// write: under Wine, whole writes of 1 MiB took 0.87-1.02 (median 0.95) of the time of a call
// per piece (the file cache keeps large pages only for writes that cover them). Pieces of more
// than a write in all, or with no memory for the copy, go out one call each.
void WritePieces(Handle file, const Piece* pieces, std::size_t count) {
  static char* const joined = static_cast<char*>(std::malloc(WriteSize()));  // the one writer's
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) size += pieces[i].size;
  if (count == 1 || joined == nullptr || size > WriteSize()) {
    for (std::size_t i = 0; i < count; ++i) Write(file, pieces[i].data, pieces[i].size);
    return;
  }
  char* end = joined;
  for (std::size_t i = 0; i < count; ++i) end = std::copy_n(pieces[i].data, pieces[i].size, end);
  Write(file, joined, size);
}

// As on Linux, writes of 2 MiB stall in the file cache: under Wine, runs that joined pieces into
// writes of 2 MiB took 2.7-3.9 times as long as with writes of 1 MiB.
std::size_t WriteSize() noexcept { return std::size_t{1} << 20; }

void Close(Handle file) {
  if (!CloseHandle(ToHandle(file))) RaiseLastError();
}

Handle StandardOutput() noexcept { return FromHandle(GetStdHandle(STD_OUTPUT_HANDLE)); }

StreamKind Kind(Handle file) {
  SetLastError(NO_ERROR);
  switch (GetFileType(ToHandle(file))) {
    case FILE_TYPE_DISK:
      return StreamKind::kFile;
    case FILE_TYPE_CHAR:
      return StreamKind::kConsole;
    case FILE_TYPE_PIPE:
      return StreamKind::kPipe;
    default:
      if (GetLastError() != NO_ERROR) RaiseLastError();
      return StreamKind::kUnknown;
  }
}

void WriteStandardErrorUnchecked(const char* data, std::size_t size) noexcept {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), data, static_cast<DWORD>(size), &written, nullptr);
}

std::size_t ModuleName(char* buffer, std::size_t capacity) noexcept {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0) return 0;
  return CopyFileName({path, length}, "\\/:", buffer, capacity);
}

std::uint32_t CodeOffset(const void* address) noexcept {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) -
                                    reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)));
}

void ToConsoleCodePage(char* text, std::size_t size) noexcept {
  CharToOemBuffA(text, text, static_cast<DWORD>(size));
}

void ExitProcess(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace qlx::platform
