// The report builder with long and odd messages: never past 1,023 bytes, always the full
// report cut there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "failure_report.h"

// Cuts the input into an address, two name lengths, a class name, a module name and a message,
// then has BuildReport make the report. The same report is put together with std::string, and a
// difference in length, bytes or terminating zero aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  std::uint32_t address;
  std::memcpy(&address, data, 4);
  const std::size_t class_length = data[4] % 32;
  const std::size_t module_length = data[5];
  std::string rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  const std::string class_name = rest.substr(0, class_length);
  // Erases by the length really taken: substr stops at the end of a short input, which leaves the
  // later parts short or empty.
  rest.erase(0, class_name.size());
  const std::string module_name = rest.substr(0, module_length);
  rest.erase(0, module_name.size());
  const std::string& message = rest;

  char buffer[qlx::kReportBufferSize];
  const std::size_t length = qlx::BuildReport(class_name, module_name, address, message, buffer);
  char hex[9];
  for (int i = 0; i < 8; ++i) hex[i] = "0123456789ABCDEF"[(address >> (28 - 4 * i)) & 0xF];
  hex[8] = '\0';
  std::string full = "Exception " + class_name + " in module " + module_name + " at " + hex +
                     ".\r\n" + message + (message.empty() || message.back() == '.' ? "" : ".") +
                     "\r\n";
  // One byte of the buffer is kept for the terminating zero.
  full.resize(std::min(full.size(), qlx::kReportBufferSize - 1));
  if (length != full.size() || std::memcmp(buffer, full.data(), length) != 0) std::abort();
  if (buffer[length] != '\0') std::abort();
  return 0;
}
