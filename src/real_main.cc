// The program's top level: the run, and every failure that leaves it handed to the report.
#include "real_main.h"

#include <exception>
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

// An exception that no part of the run raises on purpose is a fault of the program's own: it is
// reported in the report's form under the failures' base class, with the library's text, rather
// than ending the process by std::terminate.
class ProgramFault final : public Exception {
 public:
  ProgramFault(const char* text, const void* address) : Exception(text, address) {}
};

[[gnu::noinline]] void ReportProgramFault(const char* text) noexcept {
  const void* address = __builtin_return_address(0);
  try {
    FailureReport(ProgramFault(text, address));
  } catch (const std::bad_alloc&) {
    FailureReport(EOutOfMemory(address));  // no room for the text
  }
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
  } catch (const std::exception& fault) {
    ReportProgramFault(fault.what());
  } catch (...) {
    ReportProgramFault("Unknown exception");
  }
  FlushStandardOutputUnchecked();
  return 0;
}

}  // namespace qlx
