// Code pages on Linux, which has none: no double-byte characters, and report text as it is.
#include "platform.h"

namespace qlx::platform {

bool IsLeadByte(unsigned char) noexcept { return false; }

void ToConsoleCodePage(char*, std::size_t) noexcept {}

}  // namespace qlx::platform
