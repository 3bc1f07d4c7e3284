// The run's sequence, from the open input to the closed CSV file.
#include "run.h"

#include "column_count.h"
#include "console.h"
#include "failures.h"
#include "input.h"
#include "names.h"
#include "platform.h"
#include "row_writer.h"
#include "threaded_writer.h"

namespace qlx {
namespace {

constexpr std::string_view kBannerTitle = "JX QLX to CSV converter";
constexpr std::string_view kBannerCredit = "Copyright (c) 2026 the qlx2csv developers";

}  // namespace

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
  SlotMemory slot_memory(input_size, settings.workers);
  DataBuffer data(input, input_size, settings.read_whole_up_to, settings.readers);
  platform::CloseInput(input);

  const platform::Handle csv =
      platform::CreateOutput(OutputName(argument), data.file_read_in_parts());
  if (platform::Kind(csv) == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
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

}  // namespace qlx
