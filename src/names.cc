// The file names of a run: upper-casing, the extension's start by the last delimiter, the CSV's
// name.
#include "names.h"

#include "platform.h"

namespace qlx {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char& c = upper[i];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (platform::IsLeadByte(static_cast<unsigned char>(c))) {
      ++i;  // the second byte of a character is no letter, whatever its value
    }
  }
  return upper;
}

std::size_t ExtensionStart(std::string_view name) {
  std::size_t last_delimiter = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.' || c == '\\' || c == ':') {
      last_delimiter = i;
    } else if (platform::IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
      ++i;
    }
  }
  if (last_delimiter == std::string_view::npos || name[last_delimiter] != '.') {
    return std::string_view::npos;
  }
  return last_delimiter;
}

bool HasInputExtension(std::string_view input_name) {
  const std::size_t start = ExtensionStart(input_name);
  return start != std::string_view::npos && input_name.substr(start) == kInputExtension;
}

std::string OutputName(std::string_view argument) {
  std::string name(argument.substr(0, ExtensionStart(argument)));
  name += kOutputExtension;
  return name;
}

}  // namespace qlx
