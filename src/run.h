// The run: from the command line to the closed CSV file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

inline constexpr std::string_view kInputExtension = ".QLX";
inline constexpr std::string_view kOutputExtension = ".csv";
inline constexpr std::int32_t kDefaultColumnCount = 8;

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

// Blanks, an optional sign, then decimal digits or a '$', 'x' or '0x' prefix and at most eight
// significant hexadecimal digits, taken as 32-bit two's complement. Raises EConvertError
// otherwise.
std::int32_t ParseColumnCount(std::string_view text);

// How a run uses the machine; the output is the same whatever they are.
struct RunSettings {
  // Inputs up to this size are read whole; larger ones, which would not fit in the memory the
  // process may use beside everything else, are read a band of rows at a time.
  std::uint64_t read_whole_up_to;
  // Threads that read a large input, each a part of it.
  unsigned readers;
  // Threads that format rows ahead of the one that writes them; 0 formats on that one.
  unsigned workers;
};

// Half the memory this process may use, and threads for the processors it may run on.
RunSettings DefaultRunSettings() noexcept;

// Converts the file the arguments name. Returns normally when done or when there is nothing to
// do; raises the failure that stopped it otherwise.
void Run(const std::vector<std::string>& arguments, const RunSettings& settings);

// The whole program: runs, and returns 0 when the run ends normally; a failure is reported and
// ends the process with status 1 instead of returning.
int RealMain(int argc, char** argv, const RunSettings& settings = DefaultRunSettings());

}  // namespace qlx
