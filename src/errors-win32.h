// The raise of the calling thread's last Windows error, and handles as the Win32 API takes them,
// for the files of the Windows services.
#pragma once

#include <windows.h>

#include "platform.h"

namespace qlx::platform {

// Raises EInOutError with GetLastError()'s code, at its caller's code address.
[[noreturn]] void RaiseLastError();

inline HANDLE ToHandle(Handle file) noexcept { return reinterpret_cast<HANDLE>(file); }
inline Handle FromHandle(HANDLE file) noexcept { return reinterpret_cast<Handle>(file); }

}  // namespace qlx::platform
