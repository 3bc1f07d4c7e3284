// Windows' failures raised with the system's own error codes.
#include "errors-win32.h"

#include "failures.h"

namespace qlx::platform {

[[noreturn, gnu::noinline]] void RaiseLastError() {
  RaiseInOutErrorAt(static_cast<std::int32_t>(GetLastError()), __builtin_return_address(0));
}

}  // namespace qlx::platform
