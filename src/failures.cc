// The failure classes' messages, and the raises that record their caller.
#include "failures.h"

namespace qlx {

EInOutError::EInOutError(std::int32_t code, const void* address)
    : Exception(InOutMessage(code), address), code_(code) {}

namespace {

std::string ConvertMessage(std::string_view text) {
  constexpr std::string_view kTail = "' is not a valid integer value";
  std::string message;
  message.reserve(1 + text.size() + kTail.size());
  message.append(1, '\'').append(text).append(kTail);
  return message;
}

}  // namespace

EConvertError::EConvertError(std::string_view text, const void* address)
    : Exception(ConvertMessage(text), address) {}

std::string InOutMessage(std::int32_t code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    default:
      return "I/O error " + std::to_string(code);
  }
}

[[gnu::noinline]] void RaiseInOutError(std::int32_t code) {
  throw EInOutError(code, __builtin_return_address(0));
}

void RaiseInOutErrorAt(std::int32_t code, const void* address) { throw EInOutError(code, address); }

[[gnu::noinline]] void RaiseConvertError(std::string_view text) {
  throw EConvertError(text, __builtin_return_address(0));
}

[[gnu::noinline]] void RaiseDivByZero() { throw EDivByZero(__builtin_return_address(0)); }

[[gnu::noinline]] void RaiseOutOfMemory() { throw EOutOfMemory(__builtin_return_address(0)); }
}  // namespace qlx
