// The command-line splitter: no crash, no empty word, and without double-byte characters the
// words come back unchanged from a line that quotes each of them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

bool NoLeadBytes(unsigned char) noexcept { return false; }
bool ShiftJisLeadByte(unsigned char byte) noexcept {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool double_byte = (data[0] & 1) != 0;
  const std::string line(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto words = qlx::SplitCommandLine(line, double_byte ? ShiftJisLeadByte : NoLeadBytes);
  for (const std::string& word : words) {
    if (word.empty() || word.find('\0') != std::string::npos) std::abort();
  }
  if (double_byte) return 0;
  std::string requoted;
  for (const std::string& word : words) {
    if (word.find('"') != std::string::npos) std::abort();  // quotes are always dropped
    requoted += " \"" + word + "\"";
  }
  if (qlx::SplitCommandLine(requoted, NoLeadBytes) != words) std::abort();
  return 0;
}
