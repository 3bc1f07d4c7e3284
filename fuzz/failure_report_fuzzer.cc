// The report builder with long and odd texts against the C library's formatting of the same
// report into a buffer of the same size, which cuts it there by its own rule. The texts hold no
// zero byte, as no name of the system and no argument of a command line does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::uint32_t address;
  std::memcpy(&address, data, 4);
  const std::size_t class_length = data[4] % 32;
  const std::size_t module_length = data[5];
  std::string rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  std::replace(rest.begin(), rest.end(), '\0', '\x01');
  const std::string class_name = rest.substr(0, class_length);
  rest.erase(0, class_name.size());
  const std::string module_name = rest.substr(0, module_length);
  rest.erase(0, module_name.size());
  const std::string& message = rest;

  char buffer[qlx::kReportBufferSize];
  const std::size_t length = qlx::BuildReport(class_name, module_name, address, message, buffer);
  char expected[qlx::kReportBufferSize];
  const char* dot = message.empty() || message.back() == '.' ? "" : ".";
  std::snprintf(expected, sizeof expected, "Exception %s in module %s at %08X.\r\n%s%s\r\n",
                class_name.c_str(), module_name.c_str(), static_cast<unsigned>(address),
                message.c_str(), dot);
  if (length != std::strlen(expected) || std::memcmp(buffer, expected, length + 1) != 0) {
    std::abort();
  }
  return 0;
}
