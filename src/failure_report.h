// The report that ends a failed run: its text, and its writing on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failures.h"

namespace qlx {

inline constexpr std::size_t kReportBufferSize = 1024;

// Builds "Exception <class> in module <module> at <address>.\r\n<message><dot>\r\n", cut to
// kReportBufferSize - 1 bytes. Returns its length.
std::size_t BuildReport(std::string_view class_name, std::string_view module_name,
                        std::uint32_t code_address, std::string_view message,
                        char (&buffer)[kReportBufferSize]) noexcept;

// Flushes standard output, writes the report on standard error and ends the process with
// status 1. Only the run's own thread reports: the threads it starts hand their failures back
// to it.
[[noreturn]] void FailureReport(const Exception& failure) noexcept;

}  // namespace qlx
