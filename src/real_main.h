// The program's top level: the run, and the report of the failure that ends it.
#pragma once

#include "run_settings.h"

namespace qlx {

// The whole program: runs, and returns 0 when the run ends normally; a failure is reported and
// ends the process with status 1 instead of returning.
int RealMain(int argc, char** argv, const RunSettings& settings = DefaultRunSettings());

}  // namespace qlx
