// The table from Linux's errno values to the Windows system error codes of the same conditions,
// and the raises that use it.
#include "errors-linux.h"

#include <sys/stat.h>

#include <cerrno>

#include "failures.h"

namespace qlx::platform {

std::int32_t SystemErrorCode(int error, Operation operation) noexcept {
  switch (error) {
    case ENOENT:
      return 2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;  // ERROR_ACCESS_DENIED
    case EBADF:
      return 6;  // ERROR_INVALID_HANDLE
    case ENOMEM:
      return 8;  // ERROR_NOT_ENOUGH_MEMORY
    case EROFS:
      return 19;  // ERROR_WRITE_PROTECT
    case ETXTBSY:
    case EBUSY:
      return 32;  // ERROR_SHARING_VIOLATION
    case EEXIST:
      return 80;  // ERROR_FILE_EXISTS
    case EINVAL:
      return 87;  // ERROR_INVALID_PARAMETER
    case ENXIO:
      return kUnknownFileType;  // a socket or a device that is not there
    case ENOSPC:
    case EDQUOT:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EFBIG:
      return 223;  // ERROR_FILE_TOO_LARGE
    case EPIPE:
      return 232;  // ERROR_NO_DATA: the pipe is being closed
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    default:
      switch (operation) {
        case Operation::kOpen:
          return 110;  // ERROR_OPEN_FAILED
        case Operation::kRead:
          return 30;  // ERROR_READ_FAULT
        case Operation::kWrite:
        case Operation::kClose:
          return 29;  // ERROR_WRITE_FAULT
      }
      return 29;
  }
}

[[noreturn, gnu::noinline]] void RaiseSystemError(Operation operation) {
  RaiseInOutErrorAt(SystemErrorCode(errno, operation), __builtin_return_address(0));
}

[[noreturn, gnu::noinline]] void RaiseOpenError(const std::string& name) {
  const int error = errno;
  if (error == ENOENT) {
    const std::size_t slash = name.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : name.substr(0, slash);
    struct stat status;
    if (stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
      RaiseInOutErrorAt(3, __builtin_return_address(0));
    }
  }
  RaiseInOutErrorAt(SystemErrorCode(error, Operation::kOpen), __builtin_return_address(0));
}

}  // namespace qlx::platform
