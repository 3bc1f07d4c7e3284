// The system's code pages on Windows: double-byte characters of the ANSI code page, and report
// text converted to the console's OEM code page.
#include <windows.h>

#include "platform.h"

namespace qlx::platform {

bool IsLeadByte(unsigned char byte) noexcept { return IsDBCSLeadByte(byte) != 0; }

void ToConsoleCodePage(char* text, std::size_t size) noexcept {
  CharToOemBuffA(text, text, static_cast<DWORD>(size));
}

}  // namespace qlx::platform
