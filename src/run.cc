#include "run.h"

#include <exception>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "console.h"
#include "failure_report.h"
#include "platform.h"
#include "qlx_csv.h"

namespace qlx {
namespace {

constexpr std::string_view kBannerTitle = "JX QLX to CSV converter";
constexpr std::string_view kBannerCredit = "Copyright (c) 2026 the qlx2csv developers";

// Inputs of at least twice this size are read by several threads, each its part of the block:
// copying from the system's file cache is faster on several cores.
constexpr std::uint64_t kReadPart = std::uint64_t{8} << 20;
constexpr unsigned kMaxReaders = 4;
// Workers beyond this many no longer make the writer any faster.
constexpr unsigned kMaxWorkers = 4;

// Reads the whole input into block, in parts on a few threads when it is large; returns the
// count of bytes read, smaller than size when the file ends early.
std::uint64_t ReadWhole(platform::Handle input, unsigned char* block, std::uint64_t size,
                        unsigned threads) {
  std::uint64_t parts = size / kReadPart;
  parts = parts < 1 ? 1 : parts > threads ? threads : parts;
  if (parts == 1) return platform::ReadAt(input, block, size, 0);
  struct Part {
    std::uint64_t offset, size, read = 0;
    std::exception_ptr failure;
  };
  std::vector<Part> plan;
  const std::uint64_t part_size = (size / parts + 4095) / 4096 * 4096;
  for (std::uint64_t offset = 0; offset < size; offset += part_size) {
    plan.push_back({offset, size - offset < part_size ? size - offset : part_size, 0, nullptr});
  }
  const auto read_part = [input, block](Part& part) noexcept {
    try {
      part.read = platform::ReadAt(input, block + part.offset, part.size, part.offset);
    } catch (...) {
      part.failure = std::current_exception();  // raised again on the run's own thread
    }
  };
  {
    std::vector<std::jthread> readers;
    readers.reserve(plan.size());
    for (Part& part : plan) {
      try {
        readers.emplace_back(read_part, std::ref(part));
      } catch (const std::system_error&) {
        read_part(part);  // no thread to be had: this one reads the part
      }
    }
  }
  // The first failure in the file's order, as one read would have met it.
  std::uint64_t read = 0;
  for (const Part& part : plan) {
    if (part.failure) std::rethrow_exception(part.failure);
    read += part.read;
    if (part.read < part.size) break;
  }
  return read;
}

// The whole input, released when the run is done with it: a block of its size filled by the
// reads of ReadWhole or, for an input too large for the memory the process may use, the open
// file itself, read a band of rows at a time as they are written. Such an input is watched: a
// writer that asks for it, or a change of its size or times, before the last row is written
// fails the run.
class DataBuffer final : public LargeInput {
 public:
  DataBuffer(platform::Handle input, std::uint64_t size, const RunSettings& settings)
      : size_(size) {
    if (size == 0) return;
    if (size > settings.read_whole_up_to && platform::ReadsLargeInputsInParts()) {
      file_ = platform::Duplicate(input);
      // A file that some process has open for writing may change under the run, whatever its
      // times say: refused as a file in use, before any CSV is touched.
      const platform::Lease lease = platform::LeaseInput(file_);
      if (lease == platform::Lease::kOpenForWriting) RaiseInOutError(kSharingViolation);
      leased_ = lease == platform::Lease::kHeld;
      version_ = platform::Version(file_);
      version_.size = size;  // as the size query saw it
      return;
    }
    block_ = static_cast<unsigned char*>(platform::AllocateBlock(size));
    if (block_ == nullptr) RaiseOutOfMemory();
    if (ReadWhole(input, block_, size, settings.readers) != size) RaiseInOutError(kReadBeyondEnd);
  }
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;
  ~DataBuffer() {
    if (block_ != nullptr) platform::FreeBlock(block_, size_);
  }

  const unsigned char* bytes() const noexcept { return block_; }
  // The file read in parts, which the CSV must not be; none when the input was read whole.
  platform::Handle file_read_in_parts() const noexcept { return file_; }

  // The input to hand the row writer: itself when it is read in parts, none when read whole.
  LargeInput* large() noexcept { return file_ != platform::kNoHandle ? this : nullptr; }

  void Read(unsigned char* buffer, std::uint64_t size, std::uint64_t offset) override {
    if (platform::ReadAt(file_, buffer, size, offset) != size) RaiseInOutError(kReadBeyondEnd);
  }
  // Under a lease, a writer must ask first; without one, a write shows in the size or times
  // (where the file system keeps them finely enough).
  void CheckUnchanged() override {
    if ((leased_ && platform::LeaseBroken()) || platform::Version(file_) != version_) {
      RaiseInOutError(kInputChanged);
    }
  }

  // After the last row: the file was as it was throughout, and needs no watching any more.
  void CheckLastTime() {
    if (file_ == platform::kNoHandle) return;
    CheckUnchanged();
    const platform::Handle file = file_;
    file_ = platform::kNoHandle;
    platform::CloseInput(file);
  }

 private:
  std::uint64_t size_;
  unsigned char* block_ = nullptr;
  platform::Handle file_ = platform::kNoHandle;
  bool leased_ = false;
  platform::FileVersion version_{};
};

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

std::int32_t ParseColumnCount(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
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
  if (digits_start == text.size()) RaiseConvertError(text);

  std::uint64_t value = 0;
  unsigned significant = 0;
  for (std::size_t j = digits_start; j < text.size(); ++j) {
    const int digit = HexDigitValue(text[j]);
    if (digit < 0 || (!hexadecimal && digit > 9)) RaiseConvertError(text);
    if (hexadecimal) {
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) RaiseConvertError(text);
      value = value * 16 + static_cast<unsigned>(digit);
    } else {
      value = value * 10 + static_cast<unsigned>(digit);
      if (value > std::uint64_t{1} << 31) RaiseConvertError(text);
    }
  }
  if (hexadecimal) {
    const auto word = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - word : word);
  }
  if (!negative && value > INT32_MAX) RaiseConvertError(text);
  return static_cast<std::int32_t>(negative ? 0 - static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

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
  DataBuffer data(input, input_size, settings);
  platform::CloseInput(input);

  const platform::Handle csv =
      platform::CreateOutput(OutputName(argument), data.file_read_in_parts());
  if (platform::Kind(csv) == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
  const std::int32_t column_count =
      arguments.size() == 2 ? ParseColumnCount(arguments[1]) : kDefaultColumnCount;
  RowWriter(data.bytes(), input_size, column_count, csv,
            {.workers = settings.workers, .large = data.large()});
  data.CheckLastTime();
  platform::Close(csv);
}

RunSettings DefaultRunSettings() noexcept {
  const unsigned processors = platform::ProcessorCount();
  const std::uint64_t memory = platform::UsableMemory();
  // One processor is the writer's; the others format ahead of it.
  const unsigned workers = processors - 1 < kMaxWorkers ? processors - 1 : kMaxWorkers;
  return {.read_whole_up_to = memory > 0 ? memory / 2 : UINT64_MAX,
          .readers = processors < kMaxReaders ? processors : kMaxReaders,
          .workers = workers};
}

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
