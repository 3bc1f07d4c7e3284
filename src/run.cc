// The run's sequence, from the open input to the closed CSV file.
#include "run.h"

#include <memory>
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
  MemoryPlan plan{true, 0, settings.readers};
  std::optional<MemoryHold> hold;
  if (input_size > kInputReadWholeUnasked || settings.always_in_parts) {
    const std::unique_ptr<platform::MemoryLimits> limits =
        settings.budget_bytes != 0 ? std::make_unique<GivenBudget>(settings.budget_bytes)
                                   : platform::FindMemoryLimits();
    const MemoryClaim claim = [&] {
      const MemoryWait wait;  // while other runs in the group take theirs
      return ClaimMemory(input_size, settings.readers, *limits);
    }();
    hold.emplace(claim.hold);
    plan = claim.plan;
    if (settings.always_in_parts) plan.read_whole = false;
    if (settings.in_parts_bytes != 0) plan.in_parts_bytes = settings.in_parts_bytes;
    if (plan.read_whole || settings.in_parts_bytes != 0) plan.readers = settings.readers;
  }
  // The count sizes the rows' memory now; a failure to parse it is raised once the CSV exists.
  const std::optional<std::int32_t> column_count =
      arguments.size() == 2 ? ColumnCountOf(arguments[1]) : kDefaultColumnCount;
  // Small inputs read whole are made on the writer's thread alone.
  const unsigned workers =
      plan.read_whole ? WorkersFor(input_size, settings.workers) : settings.workers;
  const InputRead how = !plan.read_whole                   ? InputRead::kInParts
                        : HeldWhole(workers, column_count) ? InputRead::kHeld
                                                           : InputRead::kWhole;
  DataBuffer data(input, input_size, how, plan.readers);
  if (plan.read_whole) BeginReading(input_size);
  data.ReadHeld();
  RowWriter writer(
      data, input_size, column_count, data.read_in_parts(),
      {.workers = workers, .readers = plan.readers, .in_parts_bytes = plan.in_parts_bytes},
      hold ? &*hold : nullptr);
  if (hold && !data.read_in_parts()) hold->Release();
  data.CloseInput();

  const platform::Handle csv =
      platform::CreateOutput(OutputName(argument), data.file_read_in_parts());
  if (platform::Kind(csv) == platform::StreamKind::kUnknown) RaiseInOutError(kUnknownFileType);
  // A count that did not parse raises its failure here.
  if (!column_count) ParseColumnCount(arguments[1]);
  BeginWriting(input_size, *column_count);
  writer.Write(csv);
  data.CheckLastTime();
  platform::Close(csv);
}

}  // namespace qlx
