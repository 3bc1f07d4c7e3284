// Splitting a raw command line into words, as the program's own rules say: characters 1 to 32
// separate words; an empty pair of quotes where a word would begin is skipped; inside a word a
// double quote opens a stretch that runs to the next one or to the end of the line, and both
// quotes are dropped; nothing escapes anything; a double-byte character is taken whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qlx {

using LeadBytePredicate = bool (*)(unsigned char byte) noexcept;

// All words of the line, the program's name first; none of them is empty.
std::vector<std::string> SplitCommandLine(std::string_view line, LeadBytePredicate is_lead_byte);

}  // namespace qlx
