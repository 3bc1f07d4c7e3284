// An input read in parts on Windows, kept from writers while it is read: a handle of its own
// that shares the file with readers only.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "errors-win32.h"
#include "failures.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// While the handle is open no process opens the file for writing (it gets the sharing
// violation), and none that has it open for writing lets the handle be made. Its size and
// last write time are watched all the same, for writers the system's sharing does not reach
// (those of another system reaching the file through a share).
class SharedForReading final : public WatchedInput {
 public:
  explicit SharedForReading(HANDLE file) : file_(file), first_(Seen()) {}

  std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t offset) override {
    return ReadAt(FromHandle(file_), buffer, size, offset);
  }
  bool Changed() override {
    const State now = Seen();
    return now.size != first_.size || now.written != first_.written;
  }
  Handle file() const noexcept override { return FromHandle(file_); }
  void Close() override { CloseInput(FromHandle(file_)); }

 private:
  struct State {
    std::uint64_t size, written;
  };
  State Seen() const {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file_, &information)) RaiseLastError();
    return {(std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
            (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) |
                information.ftLastWriteTime.dwLowDateTime};
  }

  HANDLE file_;
  State first_;
};

}  // namespace

std::unique_ptr<WatchedInput> WatchInput(Handle input, std::uint64_t) {
  const HANDLE file = ReOpenFile(ToHandle(input), GENERIC_READ, FILE_SHARE_READ, 0);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  return std::make_unique<SharedForReading>(file);
}

}  // namespace qlx::platform
