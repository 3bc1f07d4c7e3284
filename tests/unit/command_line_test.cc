#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlx {
namespace {

bool NoLeadBytes(unsigned char) noexcept { return false; }

// Lead bytes of code page 932.
bool ShiftJisLeadByte(unsigned char byte) noexcept {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

using Words = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Words words;
};

TEST(CommandLine, SplitsByItsOwnRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"qlx2csv", {"qlx2csv"}},
      {"qlx2csv run7.qlx 3", {"qlx2csv", "run7.qlx", "3"}},
      {"  qlx2csv\trun7.qlx\x01\x1f"
       "3  ",
       {"qlx2csv", "run7.qlx", "3"}},
      {"p \"my run.qlx\" 3", {"p", "my run.qlx", "3"}},
      {"p my\" \"run.qlx", {"p", "my run.qlx"}},
      {"p \"\" x", {"p", "x"}},
      {"p \"\"\"\" x", {"p", "x"}},
      {"p \"\"x", {"p", "x"}},
      {"p a\"\"b", {"p", "ab"}},
      {"p \"unclosed stretch", {"p", "unclosed stretch"}},
      {"p \"", {"p"}},  // an empty stretch to the end is no argument
      {"p \"\"\" \"", {"p", " "}},
      {"p \"\"\"a b\" c", {"p", "a b", "c"}},
      {"p \"a\"b\"c d\"", {"p", "abc d"}},
      {"p c:\\dir\\\"x\".qlx", {"p", "c:\\dir\\x.qlx"}},
      {"p \\\"a b\\\"", {"p", "\\a b\\"}},
      {"p \"\t\"", {"p", "\t"}},
      {"p a\xA0"
       "b",
       {"p",
        "a\xA0"
        "b"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line, NoLeadBytes), c.words) << "[" << c.line << "]";
  }
}

TEST(CommandLine, DoubleByteCharactersAreTakenWhole) {
  const SplitCase cases[] = {
      // A lead byte swallows a quote or a blank that follows it.
      {"p \x81\" b", {"p", "\x81\"", "b"}},
      {"p \x81  b", {"p", "\x81 ", "b"}},
      {"p \"\x81\" b\" c", {"p", "\x81\" b", "c"}},
      // A trail byte that reads as a backslash belongs to its character.
      {"p \x95\\.qlx", {"p", "\x95\\.qlx"}},
      // A lead byte at the very end of the line stands alone.
      {"p x\x81", {"p", "x\x81"}},
      {"p \x81", {"p", "\x81"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line, ShiftJisLeadByte), c.words) << "[" << c.line << "]";
  }
}

TEST(CommandLine, EndsAtAZeroByte) {
  EXPECT_EQ(SplitCommandLine(std::string_view("p a\0b", 5), NoLeadBytes), (Words{"p", "a"}));
}

}  // namespace
}  // namespace qlx
