// The failure report: its text in a buffer of fixed size, and its writing on standard error.
#include "failure_report.h"

#include <cstring>

#include "console.h"
#include "platform.h"

namespace qlx {
namespace {

// Appends to a report buffer, dropping whatever does not fit before its terminating zero.
class ReportText {
 public:
  // Taking the array by reference fixes its size at compile time, which the bound in Append relies
  // on. The buffer stays the caller's and must outlive this object.
  explicit ReportText(char (&buffer)[kReportBufferSize]) noexcept : buffer_(buffer) {}

  void Append(std::string_view text) noexcept {
    // size_ never passes kReportBufferSize - 1, so the subtraction cannot wrap and Finish has a
    // byte for its zero. Once room is 0, further appends change nothing.
    const std::size_t room = kReportBufferSize - 1 - size_;
    const std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer_ + size_, text.data(), count);
    size_ += count;
  }

  std::size_t Finish() noexcept {
    buffer_[size_] = '\0';
    return size_;
  }

 private:
  char* buffer_;
  std::size_t size_ = 0;
};

}  // namespace

std::size_t BuildReport(std::string_view class_name, std::string_view module_name,
                        std::uint32_t code_address, std::string_view message,
                        char (&buffer)[kReportBufferSize]) noexcept {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  char address[8];
  // Fills from the last digit backwards, which keeps the leading zeros: 0x1A2B becomes 00001A2B.
  for (int i = 7; i >= 0; --i) {
    address[i] = kHexDigits[code_address & 0xF];
    code_address >>= 4;
  }
  ReportText report(buffer);
  report.Append("Exception ");
  report.Append(class_name);
  report.Append(" in module ");
  report.Append(module_name);
  report.Append(" at ");
  // The length is given because the eight digits have no terminating zero.
  report.Append(std::string_view(address, sizeof address));
  report.Append(".\r\n");
  report.Append(message);
  // A message gets a full stop only if it lacks one, and an empty message gets none, leaving its
  // line blank.
  if (!message.empty() && message.back() != '.') report.Append(".");
  report.Append("\r\n");
  return report.Finish();
}

// Buffered output goes out first, so that lines printed before the failure are written ahead of
// the report. The process then ends with status 1.
void FailureReport(const Exception& failure) noexcept {
  FlushStandardOutputUnchecked();
  char module_name[512];
  const std::size_t module_length = platform::ModuleName(module_name, sizeof module_name);
  char report[kReportBufferSize];
  const std::size_t length =
      BuildReport(failure.ClassName(), std::string_view(module_name, module_length),
                  platform::CodeOffset(failure.Address()), failure.Message(), report);
  platform::ToConsoleCodePage(report, length);
  platform::WriteStandardErrorUnchecked(report, length);
  // Written apart from the report, so that a line end follows even when the report was cut at the
  // buffer's size.
  platform::WriteStandardErrorUnchecked("\r\n", 2);
  platform::ExitProcess(1);
}

}  // namespace qlx
