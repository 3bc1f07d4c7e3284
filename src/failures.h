// The failure classes, their error codes and messages, and the raises that record where they
// were raised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qlx {

// Base of every failure: the message and the code address where it was raised.
class Exception {
 public:
  virtual ~Exception() = default;
  virtual const char* ClassName() const noexcept { return "Exception"; }
  const std::string& Message() const noexcept { return message_; }
  const void* Address() const noexcept { return address_; }

 protected:
  Exception(std::string message, const void* address) noexcept
      : message_(std::move(message)), address_(address) {}

 private:
  std::string message_;
  const void* address_;
};

class EInOutError : public Exception {
 public:
  EInOutError(std::int32_t code, const void* address);
  const char* ClassName() const noexcept override { return "EInOutError"; }
  std::int32_t ErrorCode() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

class EConvertError : public Exception {
 public:
  EConvertError(std::string_view text, const void* address);
  const char* ClassName() const noexcept override { return "EConvertError"; }
};

class EHeapException : public Exception {
 protected:
  using Exception::Exception;
};

// Its message fits the string's inline storage, so making one needs no heap.
class EOutOfMemory : public EHeapException {
 public:
  explicit EOutOfMemory(const void* address) noexcept : EHeapException("Out of memory", address) {}
  const char* ClassName() const noexcept override { return "EOutOfMemory"; }
};

class EExternal : public Exception {
 protected:
  using Exception::Exception;
};

class EIntError : public EExternal {
 protected:
  using EExternal::EExternal;
};

class EDivByZero : public EIntError {
 public:
  explicit EDivByZero(const void* address) : EIntError("Division by zero", address) {}
  const char* ClassName() const noexcept override { return "EDivByZero"; }
};

// Error codes of the program's own, next to the system's.
inline constexpr std::int32_t kCloseInputFailed = 1;
inline constexpr std::int32_t kReadBeyondEnd = 100;
inline constexpr std::int32_t kUnknownFileType = 105;
// Codes of the system's own table that the program raises itself.
inline constexpr std::int32_t kWriteFault = 29;        // a write that took no byte
inline constexpr std::int32_t kSharingViolation = 32;  // the CSV belongs to another writer
inline constexpr std::int32_t kNotAFile = 132;         // the input is a pipe or a device
inline constexpr std::int32_t kInputChanged = 1006;    // an input read in parts changed

// Each raise records its caller's code address, so that the report locates the failing
// operation rather than this helper.
[[noreturn]] void RaiseInOutError(std::int32_t code);
// For helpers that pass on their own caller's address.
[[noreturn]] void RaiseInOutErrorAt(std::int32_t code, const void* address);
[[noreturn]] void RaiseConvertError(std::string_view text);
[[noreturn]] void RaiseDivByZero();
[[noreturn]] void RaiseOutOfMemory();

std::string InOutMessage(std::int32_t code);

}  // namespace qlx
