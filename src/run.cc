// The run's sequence, from the open input to the closed CSV file.
#include "run.h"

#include <optional>

#include "column_count.h"
#include "console.h"
#include "failures.h"
#include "input.h"
#include "memory_budget.h"
#include "names.h"
#include "platform.h"
#include "progress.h"
#include "progress_line.h"
#include "row_writer.h"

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
  // Before any thread: the line takes the interrupt from them all. It goes last, erased.
  BeginProgress();
  const ProgressLine progress_line;
  const std::uint64_t input_size = platform::FileSize(input);
  // The budget decides for inputs that could matter in a memory group. It is held, so that
  // other runs in the group wait for it, until the memory the run takes is touched.
  MemoryPlan plan{true, 0};
  std::optional<MemoryHold> hold;
  if (input_size > kInputReadWholeUnasked || settings.always_in_parts) {
    const platform::MemoryBudget budget = [] {
      const MemoryWait wait;  // while other runs in the group take theirs
      return platform::TakeMemoryBudget();
    }();
    hold.emplace(budget.hold);
    plan = PlanMemory(input_size, budget.bytes);
    if (settings.always_in_parts) plan.read_whole = false;
    if (settings.in_parts_bytes != 0) plan.in_parts_bytes = settings.in_parts_bytes;
  }
  // The count sizes the rows' memory now; a failure to parse it is raised once the CSV exists.
  const std::optional<std::int32_t> column_count =
      arguments.size() == 2 ? ColumnCountOf(arguments[1]) : kDefaultColumnCount;
  DataBuffer data(input, input_size, !plan.read_whole, settings.part_readers);
  RowWriter writer(input_size, column_count, data.read_in_parts(),
                   {.workers = settings.workers,
                    .readers = settings.part_readers,
                    .in_parts_bytes = plan.in_parts_bytes});
  if (!data.read_in_parts()) BeginReading(input_size);
  data.ReadWhole(settings.readers);
  platform::CloseInput(input);
  if (data.read_in_parts()) {
    writer.Prepare(data, hold ? &*hold : nullptr);
  } else {
    writer.Prepare(data.bytes());
    if (hold) hold->Release();
  }

  const platform::Handle csv =
      platform::CreateOutput(OutputName(argument), data.file_read_in_parts());
  if (platform::Kind(csv) == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
  // A count that did not parse raises its failure here.
  const std::int32_t settled_count = column_count ? *column_count : ParseColumnCount(arguments[1]);
  BeginWriting(input_size, settled_count);
  writer.Write(settled_count, csv);
  data.CheckLastTime();
  platform::Close(csv);
}

}  // namespace qlx
