/*
 * Checks the text of failure reports and the exceptions they describe. Report runs BuildReport
 * into a buffer of the full size and returns a string, so the format, the closing dot and the cut
 * at the limit are compared as whole texts. The other tests raise failures and look at the
 * message, code, class name or recorded address of what they catch.
 */
#include "failure_report.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

// The returned length leaves out the terminating zero, which must stand right behind the text even
// when the report was cut.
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

// An empty message gets no dot, only its line end.
TEST(FailureReport, DotOnlyWhenTheMessageLacksOne) {
  EXPECT_EQ(Report("E", "m", 0, "Ends with a dot."),
            "Exception E in module m at 00000000.\r\nEnds with a dot.\r\n");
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
  // The text may take the buffer less the terminating zero, the head and the three bytes of the
  // dot and line end. One more character pushes out the final line feed.
  const std::string fits(kReportBufferSize - 1 - head.size() - 3, 'x');
  EXPECT_EQ(Report("E", "m", 0, fits), head + fits + ".\r\n");
  EXPECT_EQ(Report("E", "m", 0, fits + "y"), head + fits + "y.\r");
}

// Codes without a text of their own, negative ones included, are given by number.
TEST(FailureReport, InOutMessages) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
      {5, "File access denied"}, {100, "Read beyond end of file"}, {1, "I/O error 1"},
      {32, "I/O error 32"},      {105, "I/O error 105"},           {112, "I/O error 112"},
      {-7, "I/O error -7"},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_EQ(InOutMessage(code), message);
    const EInOutError failure(code, nullptr);
    EXPECT_EQ(failure.Message(), message);
    EXPECT_EQ(failure.ErrorCode(), code);
  }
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

// Both calls raise the same code, so only the place of the raise can set the addresses apart.
TEST(FailureReport, EachRaiseRecordsItsOwnSite) {
  const void* first = RaisedAddress([] { RaiseInOutError(2); });
  const void* second = RaisedAddress([] { RaiseInOutError(2); });
  EXPECT_NE(first, nullptr);
  EXPECT_NE(first, second);
}

// Each failure is caught through a base class; if it did not derive from that class, the exception
// would escape and fail the test.
TEST(FailureReport, ClassesAndTheirBases) {
  try {
    RaiseDivByZero();
  } catch (const EIntError& failure) {
    EXPECT_STREQ(failure.ClassName(), "EDivByZero");
    EXPECT_EQ(failure.Message(), "Division by zero");
  }
  try {
    RaiseOutOfMemory();
  } catch (const EHeapException& failure) {
    EXPECT_STREQ(failure.ClassName(), "EOutOfMemory");
    EXPECT_EQ(failure.Message(), "Out of memory");
  }
  try {
    RaiseConvertError("abc");
  } catch (const Exception& failure) {
    EXPECT_STREQ(failure.ClassName(), "EConvertError");
    EXPECT_EQ(failure.Message(), "'abc' is not a valid integer value");
  }
}

}  // namespace
}  // namespace qlx
