// The program's top level: the run, and every failure that leaves it handed to the report.
#include "real_main.h"

#include <new>

#include "console.h"
#include "failure_report.h"
#include "platform.h"
#include "run.h"

namespace qlx {
namespace {

[[gnu::noinline]] void ReportOutOfMemory() noexcept {
  FailureReport(EOutOfMemory(__builtin_return_address(0)));
}

}  // namespace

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
