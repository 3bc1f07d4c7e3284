// The Windows system error codes of Linux's failures, and the raises that carry them, for the
// files of the Linux services.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace qlx::platform {

enum class Operation { kOpen, kRead, kWrite, kClose };

// The code of errno's condition; one the table does not name gets the operation's general code.
std::int32_t SystemErrorCode(int error, Operation operation) noexcept;

// Each raises EInOutError with errno's code, at its caller's code address.
[[noreturn]] void RaiseSystemError(Operation operation);
// A missing file is "file not found" only when the directory it should be in exists.
[[noreturn]] void RaiseOpenError(const std::string& name);

inline int Descriptor(Handle file) noexcept { return static_cast<int>(file); }

}  // namespace qlx::platform
