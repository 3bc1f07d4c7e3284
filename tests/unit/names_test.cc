#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace qlx {
namespace {

TEST(Names, UpperCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("c:\\Temp\\Run.qlx"), "C:\\TEMP\\RUN.QLX");
  EXPECT_EQ(UpperCase("dir/m\xC3\xBC"
                      "ller-1_z.qlx"),
            "DIR/M\xC3\xBC"
            "LLER-1_Z.QLX");
  EXPECT_EQ(UpperCase("\xE9\xFF@[`{"), "\xE9\xFF@[`{");
}

struct NameCase {
  const char* argument;
  const char* output;  // nullptr: not a QLX file
};

TEST(Names, ExtensionAndOutputName) {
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

TEST(Names, WithoutExtensionTheWholeArgumentGetsOne) {
  EXPECT_EQ(ExtensionStart("c:\\runs.qlx\\data"), std::string::npos);
  EXPECT_EQ(OutputName("data"), "data.csv");
  EXPECT_EQ(ExtensionStart("x.y"), 1u);
}

}  // namespace
}  // namespace qlx
