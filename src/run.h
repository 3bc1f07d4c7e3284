// The run: the sequence from the command line's arguments to the closed CSV file.
#pragma once

#include <string>
#include <vector>

#include "run_settings.h"

namespace qlx {

// Converts the file the arguments name. Returns normally when done or when there is nothing to
// do; raises the failure that stopped it otherwise.
void Run(const std::vector<std::string>& arguments, const RunSettings& settings);

}  // namespace qlx
