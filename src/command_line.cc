// The splitting of a raw command line into words.
#include "command_line.h"

namespace qlx {
namespace {

bool IsSeparator(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line, LeadBytePredicate is_lead_byte) {
  // The line ends at its first zero byte, as a C string does.
  line = line.substr(0, line.find('\0'));
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    for (;;) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      if (line.substr(i, 2) != "\"\"") break;
      i += 2;
    }
    if (i == line.size()) return words;

    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsSeparator(line[i]))) {
      const char c = line[i];
      if (c == '"') {
        quoted = !quoted;
        ++i;
      } else if (is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < line.size()) {
        word.append(line.substr(i, 2));
        i += 2;
      } else {
        word += c;
        ++i;
      }
    }
    // Only a lone quote at the end of the line leaves a word empty; it is no argument.
    if (!word.empty()) words.push_back(std::move(word));
  }
}

}  // namespace qlx
