/*
 * Checks the report text that BuildReport lays out in a fixed buffer, and the exceptions that the
 * Raise functions throw. The format tests go through Report, which turns the buffer into a string.
 * ExpectFailure and RaisedAddress each run a callable and catch its Exception, one to compare
 * class name, message and code, the other to hand back the recorded address.
 */
#include "failure_report.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

// The length leaves out the closing zero, which must stand right after the text, so a report holds
// at most kReportBufferSize - 1 characters.
std::string Report(std::string_view class_name, std::string_view module, std::uint32_t address,
                   std::string_view message) {
  char buffer[kReportBufferSize];
  const std::size_t length = BuildReport(class_name, module, address, message, buffer);
  EXPECT_EQ(buffer[length], '\0');
  return std::string(buffer, length);
}

TEST(FailureReport, Format) {
  EXPECT_EQ(Report("EInOutError", "qlx2csv", 0x1A2B, "File not found"),
            "Exception EInOutError in module qlx2csv at 00001A2B.\r\nFile not found.\r\n");
  EXPECT_EQ(Report("EDivByZero", "qlx2csv.exe", 0xFEDCBA98, "Division by zero"),
            "Exception EDivByZero in module qlx2csv.exe at FEDCBA98.\r\nDivision by zero.\r\n");
}

TEST(FailureReport, DotOnlyWhenTheMessageLacksOne) {
  EXPECT_EQ(Report("E", "m", 0, "Ends with a dot."),
            "Exception E in module m at 00000000.\r\nEnds with a dot.\r\n");
  // An empty message gets no dot either, but its line end stays.
  EXPECT_EQ(Report("E", "m", 0, ""), "Exception E in module m at 00000000.\r\n\r\n");
}

TEST(FailureReport, LongReportIsCutToTheBuffer) {
  const std::string message = "'" + std::string(3000, '7') + "' is not a valid integer value";
  const std::string full =
      "Exception EConvertError in module qlx2csv at 0000ABCD.\r\n" + message + ".\r\n";
  const std::string report = Report("EConvertError", "qlx2csv", 0xABCD, message);
  EXPECT_EQ(report.size(), kReportBufferSize - 1);
  EXPECT_EQ(report, full.substr(0, kReportBufferSize - 1));
  // One byte short of the limit, and exactly at it.
  const std::string head = "Exception E in module m at 00000000.\r\n";
  // The 3 is the dot and line end that follow the message: head (38 characters), message and these
  // 3 come to exactly kReportBufferSize - 1, so nothing is cut. With one more character the final
  // newline is lost and the report ends in a bare carriage return.
  const std::string fits(kReportBufferSize - 1 - head.size() - 3, 'x');
  EXPECT_EQ(Report("E", "m", 0, fits), head + fits + ".\r\n");
  EXPECT_EQ(Report("E", "m", 0, fits + "y"), head + fits + "y.\r");
}

// What a raise gives the report: the class name and message that the man page lists, and an
// EInOutError's code.
template <typename Raise>
void ExpectFailure(Raise raise, const char* class_name, const char* message,
                   std::int32_t code = 0) {
  try {
    raise();
  } catch (const Exception& failure) {
    EXPECT_STREQ(failure.ClassName(), class_name);
    EXPECT_EQ(failure.Message(), message);
    // The code is compared for an EInOutError alone; for the other classes the default of 0 is not
    // looked at.
    if (const auto* in_out = dynamic_cast<const EInOutError*>(&failure)) {
      EXPECT_EQ(in_out->ErrorCode(), code);
    }
  }
}

TEST(FailureReport, DocumentedClassesAndMessages) {
  const std::pair<std::int32_t, const char*> in_out[] = {
      {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
      {5, "File access denied"}, {100, "Read beyond end of file"}, {1, "I/O error 1"},
      {32, "I/O error 32"},      {105, "I/O error 105"},           {112, "I/O error 112"},
      {-7, "I/O error -7"},
  };
  for (const auto& [code, message] : in_out) {
    ExpectFailure([raised = code] { RaiseInOutError(raised); }, "EInOutError", message, code);
  }
  ExpectFailure([] { RaiseConvertError("abc"); }, "EConvertError",
                "'abc' is not a valid integer value");
  ExpectFailure([] { RaiseDivByZero(); }, "EDivByZero", "Division by zero");
  ExpectFailure([] { RaiseOutOfMemory(); }, "EOutOfMemory", "Out of memory");
}

template <typename Raise>
const void* RaisedAddress(Raise raise) {
  try {
    raise();
  } catch (const Exception& failure) {
    return failure.Address();
  }
  return nullptr;
}

TEST(FailureReport, EachRaiseRecordsItsOwnSite) {
  // The two raises look alike but are separate calls, so the addresses they record must differ.
  const void* first = RaisedAddress([] { RaiseInOutError(2); });
  const void* second = RaisedAddress([] { RaiseInOutError(2); });
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace qlx
