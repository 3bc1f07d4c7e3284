// Files and standard streams on Windows: opening the input, reads, writes, closes, and what kind
// of file a handle is.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "errors-win32.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// Reads and writes are split below what one call can count.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;

}  // namespace

// Windows names are not case-sensitive: the upper-cased name opens the same file.
Handle OpenInput(const std::string&, const std::string& input_name) {
  const HANDLE file =
      CreateFileA(input_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  // A pipe or a device (NUL, a console, a serial port) has no size to read: its bytes would be
  // lost. It is refused as the Linux build refuses one.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(file);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) RaiseLastError();
    RaiseInOutError(kNotAFile);
  }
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
// write: under Wine, whole writes of the write size took less time than a call per piece (the
// file cache keeps large pages only for writes that cover them). Pieces of more than a write in
// all, or with no memory for the copy, go out one call each.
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
// writes of 2 MiB took several times as long as with writes of 1 MiB.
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

}  // namespace qlx::platform
