// A stand-in for the system services of platform.h, linked in place of the real ones: files
// live in memory, and their operations fail where a test says. It makes the failures of every
// build reachable, the Windows build's too, where no system call can be made to fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qlx::fake {

enum class Operation { kOpen, kRead, kWrite, kClose };

// Empties the file system and clears every failure; standard output is a pipe.
void Reset();

void AddFile(const std::string& name, std::string contents);
bool Exists(const std::string& name);
std::string Contents(const std::string& name);
// What the program wrote on standard output and standard error.
std::string StandardOutputText();
std::string StandardErrorText();

// The operation on the named file fails with the code. For kRead and kWrite it fails once the
// file's first `offset` bytes are read or written (the part before it goes through); a read
// with code 0 finds the file ending there instead.
void Fail(Operation operation, const std::string& name, std::int32_t code,
          std::uint64_t offset = 0);
// A code for Fail that makes the input's open throw a std::logic_error, as a fault of the
// program's own would, rather than fail.
inline constexpr std::int32_t kProgramFault = INT32_MIN;

// Calls of Write on the file made after one of them failed.
int WritesAfterFailure(const std::string& name);

// The size of the writes the CSV goes out in.
void SetWriteSize(std::size_t size);

// Standard error is a terminal `columns` wide (0: one that tells no width), or not one (the
// default).
void SetTerminal(bool terminal, unsigned columns = 80);
// Every write to a file waits this long first, and the memory budget is given after a wait this
// long: runs that last seconds, as a slow disk's and a busy memory group's do.
void SetWriteDelay(std::chrono::milliseconds delay);
void SetMemoryWait(std::chrono::milliseconds wait);
// What the run set to run before an interrupt ends the process, run now; false where it set
// nothing.
bool Interrupt();

}  // namespace qlx::fake
