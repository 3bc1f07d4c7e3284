// The program with every input read a band of rows at a time, the way it reads inputs too
// large for the memory it may use: the end-to-end cases reach that path with small files.
// QLX2CSV_TEST_WORKERS, when set, is the count of formatting threads.
#include <cstdlib>

#include "real_main.h"

int main(int argc, char** argv) {
  qlx::RunSettings settings = qlx::DefaultRunSettings();
  settings.read_whole_up_to = 0;
  if (const char* workers = std::getenv("QLX2CSV_TEST_WORKERS")) {
    settings.workers = static_cast<unsigned>(std::strtoul(workers, nullptr, 10));
  }
  return qlx::RealMain(argc, argv, settings);
}
