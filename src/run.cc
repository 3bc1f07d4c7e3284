// The run: the input's name and extension, the column count, and the sequence from the open
// input to the closed CSV file.
#include "run.h"

#include <new>

#include "console.h"
#include "failure_report.h"
#include "input.h"
#include "platform.h"
#include "row_writer.h"
#include "threaded_writer.h"

namespace qlx {
namespace {

constexpr std::string_view kBannerTitle = "JX QLX to CSV converter";
constexpr std::string_view kBannerCredit = "Copyright (c) 2026 the qlx2csv developers";

// Readers beyond this many no longer read faster. Workers beyond this many slow the writer's
// copies more than they help it: a fourth took 8 columns from 1.092 to 1.134 of the bound, and
// made only rows of 65,536 columns quicker (1.07 times as long with three).
constexpr unsigned kMaxReaders = 4;
constexpr unsigned kMaxWorkers = 3;

// Returns -1 for anything but a hexadecimal digit. ParseColumnCount uses it for decimal text too,
// and there turns down results above 9 itself.
int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Kept out of line so that the return address is the place in the caller that caught the
// exception; inlined, it would be that of the caller's own caller.
[[gnu::noinline]] void ReportOutOfMemory() noexcept {
  FailureReport(EOutOfMemory(__builtin_return_address(0)));
}

}  // namespace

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

// A later delimiter replaces an earlier one, so a dot in a directory name does not count: "a.b\c"
// ends with '\' as its last delimiter and gives npos.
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
  // The npos test has to come first, since it keeps name[last_delimiter] within the name.
  if (last_delimiter == std::string_view::npos || name[last_delimiter] != '.') {
    return std::string_view::npos;
  }
  return last_delimiter;
}

// The comparison is case-sensitive, so the name must have gone through UpperCase first.
bool HasInputExtension(std::string_view input_name) {
  const std::size_t start = ExtensionStart(input_name);
  return start != std::string_view::npos && input_name.substr(start) == kInputExtension;
}

std::string OutputName(std::string_view argument) {
  // With no extension the npos count makes substr keep the whole argument, and ".csv" is simply
  // appended; "data.v2.qlx" becomes "data.v2.csv".
  std::string name(argument.substr(0, ExtensionStart(argument)));
  name += kOutputExtension;
  return name;
}

std::int32_t ParseColumnCount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  // Either sign is stepped over, but only '-' sets the flag.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  const std::string_view rest = text.substr(i);
  std::size_t digits_start;
  bool hexadecimal = true;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    digits_start = i + 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    digits_start = i + 2;
  } else {
    digits_start = i;
    hexadecimal = false;
  }
  // Nothing is left to read: empty text, blanks alone, a lone sign or a bare prefix such as "0x".
  if (digits_start == text.size()) RaiseConvertError(text);

  std::uint64_t value = 0;
  unsigned significant = 0;
  for (std::size_t j = digits_start; j < text.size(); ++j) {
    const int digit = HexDigitValue(text[j]);
    if (digit < 0 || (!hexadecimal && digit > 9)) RaiseConvertError(text);
    if (hexadecimal) {
      // Leading zeros are free: "$00000000FF" has two significant digits and gives 255.
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) RaiseConvertError(text);
      value = value * 16 + static_cast<unsigned>(digit);
    } else {
      value = value * 10 + static_cast<unsigned>(digit);
      // Testing after every digit keeps value far from overflowing 64 bits. 2^31 itself passes
      // here because it is valid after a minus sign.
      if (value > std::uint64_t{1} << 31) RaiseConvertError(text);
    }
  }
  if (hexadecimal) {
    const auto word = static_cast<std::uint32_t>(value);
    // Negation wraps modulo 2^32, so "$FFFFFFFF" and "-$1" both give -1.
    return static_cast<std::int32_t>(negative ? 0u - word : word);
  }
  if (!negative && value > INT32_MAX) RaiseConvertError(text);
  // Negated in 64 bits, where 2147483648 fits, before narrowing to the lowest 32-bit value.
  return static_cast<std::int32_t>(negative ? 0 - static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

// Without arguments, or with another extension, it returns before opening or printing anything.
// Locals are destroyed in reverse order, so slot_memory outlives the data and the writer that
// holds a pointer to it.
void Run(const std::vector<std::string>& arguments, const RunSettings& settings) {
  if (arguments.empty()) return;
  const std::string& argument = arguments[0];
  const std::string input_name = UpperCase(argument);
  if (!HasInputExtension(input_name)) return;

  const platform::Handle input = platform::OpenInput(argument, input_name);
  PrintLine(kBannerTitle);
  PrintLine(kBannerCredit);
  PrintLine("");
  PrintLine(input_name);
  PrintLine("");
  const std::uint64_t input_size = platform::FileSize(input);
  // Constructed ahead of the DataBuffer so that its thread can run during the read.
  SlotMemory slot_memory(input_size, settings.workers);
  DataBuffer data(input, input_size, settings.read_whole_up_to, settings.readers);
  platform::CloseInput(input);

  // The CSV's name comes from the argument as typed, not from the upper-cased name that is
  // printed.
  const platform::Handle csv =
      platform::CreateOutput(OutputName(argument), data.file_read_in_parts());
  if (platform::Kind(csv) == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
  // Only exactly two arguments give a column count; with one, or more than two, the default
  // applies. Parsing comes after the CSV is created.
  const std::int32_t column_count =
      arguments.size() == 2 ? ParseColumnCount(arguments[1]) : kDefaultColumnCount;
  RowWriter(data.bytes(), input_size, column_count, csv,
            {.workers = settings.workers,
             .readers = settings.readers,
             .large = data.large(),
             .slot_memory = &slot_memory});
  data.CheckLastTime();
  platform::Close(csv);
}

RunSettings DefaultRunSettings() noexcept {
  // Four processors give 4 readers and 3 workers, two give 2 and 1, and one gives a single reader
  // and no workers.
  const unsigned processors = platform::ProcessorCount();
  const std::uint64_t memory = platform::UsableMemory();
  // One processor is the writer's; the others format ahead of it.
  const unsigned workers = processors - 1 < kMaxWorkers ? processors - 1 : kMaxWorkers;
  // When the usable memory comes back as 0, the limit is UINT64_MAX and every input is read whole.
  return {.read_whole_up_to = memory > 0 ? memory / 2 : UINT64_MAX,
          .readers = processors < kMaxReaders ? processors : kMaxReaders,
          .workers = workers};
}

// Initialization and argument handling run inside the try block, so their failures are reported
// like those of the run.
int RealMain(int argc, char** argv, const RunSettings& settings) {
  try {
    platform::Initialize();
    Run(platform::Arguments(argc, argv), settings);
  } catch (const Exception& failure) {
    FailureReport(failure);
  } catch (const std::bad_alloc&) {
    ReportOutOfMemory();
  }
  FlushStandardOutputUnchecked();
  return 0;
}

}  // namespace qlx
