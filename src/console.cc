// Standard output: its buffer, and when lines go out.
#include "console.h"

#include <cstring>

#include "failures.h"
#include "platform.h"

namespace qlx {
namespace {

// PrintLine finds out on its first call what standard output is, then gathers text in one buffer
// shared by the whole process. Bytes left there go out only through a later flush, so
// FlushStandardOutputUnchecked has to run before the process ends.
constexpr std::size_t kBufferSize = 4096;

struct StandardOutputState {
  bool classified = false;
  bool console = false;
  std::size_t used = 0;
  char buffer[kBufferSize];
};

StandardOutputState state;

void FlushChecked() {
  const std::size_t used = state.used;
  // Emptied before the write, so that if Write throws, a later flush does not send the same bytes
  // again.
  state.used = 0;
  platform::Write(platform::StandardOutput(), state.buffer, used);
}

void Append(const char* data, std::size_t size) {
  while (size > 0) {
    // Flushing a full buffer first keeps room above zero, so each pass advances. From empty, 5,000
    // bytes go out as 4,096, and 904 stay buffered.
    if (state.used == kBufferSize) FlushChecked();
    const std::size_t room = kBufferSize - state.used;
    const std::size_t chunk = size < room ? size : room;
    std::memcpy(state.buffer + state.used, data, chunk);
    state.used += chunk;
    data += chunk;
    size -= chunk;
  }
}

}  // namespace

void PrintLine(std::string_view text) {
  if (!state.classified) {
    const platform::StreamKind kind = platform::Kind(platform::StandardOutput());
    if (kind == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
    state.console = kind == platform::StreamKind::kConsole;
    state.classified = true;
  }
  Append(text.data(), text.size());
  Append("\r\n", 2);
  if (state.console) FlushChecked();
}

void FlushStandardOutputUnchecked() noexcept {
  if (state.used == 0) return;
  try {
    FlushChecked();
  } catch (const Exception&) {
    // Nobody is left to tell: the run's status stands.
  }
}

}  // namespace qlx
