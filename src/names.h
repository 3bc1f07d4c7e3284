// The file names of a run: the input's, upper-cased, its extension, and the CSV's beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlx {

inline constexpr std::string_view kInputExtension = ".QLX";
inline constexpr std::string_view kOutputExtension = ".csv";

// Letters a-z to A-Z; every other byte, and the second byte of a double-byte character,
// stays as it is.
std::string UpperCase(std::string_view text);

// Position of the '.' that starts the name's extension, or npos when the last '.', '\' or ':'
// is not a '.' or there is none. The second byte of a double-byte character never counts.
std::size_t ExtensionStart(std::string_view name);

// True when the upper-cased name's extension is exactly ".QLX": only then does the run go on.
bool HasInputExtension(std::string_view input_name);

// The argument with its extension replaced by ".csv".
std::string OutputName(std::string_view argument);

}  // namespace qlx
