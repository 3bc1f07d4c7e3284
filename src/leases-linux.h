// What the CSV's creation on Linux asks of the lease on the input read in parts.
#pragma once

#include "platform.h"

namespace qlx::platform {

// True when file is the input watched under a lease and some process has asked to write it
// since the lease was taken.
bool LeaseBroken(Handle file) noexcept;

}  // namespace qlx::platform
