/*
 * Checks how input names are recognised and turned into CSV names. A name is upper-cased only for
 * the extension check, while the output name is built from the argument as given, so its case
 * survives. A table fixes the edge cases, then seeded random stems try many more.
 */
#include "names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace qlx {
namespace {

TEST(Names, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("c:\\Temp\\Run.qlx"), "C:\\TEMP\\RUN.QLX");
  // C3 BC is a UTF-8 u-umlaut; Unicode-aware upper-casing would make it C3 9C.
  EXPECT_EQ(UpperCase("dir/m\xC3\xBC"
                      "ller-1_z.qlx"),
            "DIR/M\xC3\xBC"
            "LLER-1_Z.QLX");
  // The four ASCII characters border A-Z and a-z, so a range one too wide would turn ` into @.
  EXPECT_EQ(UpperCase("\xE9\xFF@[`{"), "\xE9\xFF@[`{");
}

struct NameCase {
  const char* argument;
  const char* output;  // nullptr: not a QLX file
};

TEST(Names, ExtensionAndOutputName) {
  // A .qlx before a slash, backslash or colon belongs to the path, not the extension.
  const NameCase cases[] = {
      {"data.qlx", "data.csv"},
      {"DATA.Qlx", "DATA.csv"},
      {"c:\\Temp\\Run.qlx", "c:\\Temp\\Run.csv"},
      {"runs/2026.12/run7.QlX", "runs/2026.12/run7.csv"},
      {"a.b.qlx", "a.b.csv"},
      {".qlx", ".csv"},
      {"dir/.qlx", "dir/.csv"},
      {"name with blanks.qlx", "name with blanks.csv"},
      {"notes.txt", nullptr},
      {"data", nullptr},
      {"data.QLXX", nullptr},
      {"data.ql", nullptr},
      {"dataqlx", nullptr},
      {"c:\\runs.qlx\\data", nullptr},
      {"c:runs.qlx:data", nullptr},
      {"d:", nullptr},
      {"runs.qlx/data", nullptr},
      {"data.qlx.", nullptr},
      {"data.qlx ", nullptr},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(HasInputExtension(UpperCase(c.argument)), c.output != nullptr);
    if (c.output != nullptr) {
      EXPECT_EQ(OutputName(c.argument), c.output);
    }
  }
}

// Whatever comes before it, an extension of .qlx in any letter case makes a QLX file, whose CSV
// name replaces just the last four characters: the rest keeps its directories and its case.
TEST(Names, AnyNameEndingInQlxGetsItsCsvName) {
  std::mt19937 random(5);
  constexpr std::string_view kBytes = "aZq.\\:/ -_";
  for (int i = 0; i < 20000; ++i) {
    std::string argument;
    // Zero to 11 bytes; an empty stem leaves a bare .qlx.
    for (std::size_t n = random() % 12; n > 0; --n) argument += kBytes[random() % kBytes.size()];
    const std::string stem = argument;
    argument += '.';
    for (const char letter : {'q', 'l', 'x'}) {
      argument += random() % 2 != 0 ? letter : static_cast<char>(letter - 'a' + 'A');
    }
    SCOPED_TRACE(argument);
    // ASSERT stops at the first failing name instead of reporting thousands.
    ASSERT_TRUE(HasInputExtension(UpperCase(argument)));
    ASSERT_EQ(OutputName(argument), stem + ".csv");
  }
}

}  // namespace
}  // namespace qlx
