// The program with every input read a band of rows at a time, the way it reads inputs too
// large for the memory it may take: the end-to-end cases reach that path with small files.
// QLX2CSV_TEST_WORKERS, when set, is the count of formatting threads; QLX2CSV_TEST_IN_PARTS,
// when set, the bytes that reading in parts may take. QLX2CSV_TEST_BUDGET, when set, is the
// memory budget instead of the system's, and inputs are read whole or in parts as it decides.
#include <cstdlib>

#include "real_main.h"

int main(int argc, char** argv) {
  qlx::RunSettings settings = qlx::DefaultRunSettings();
  settings.always_in_parts = true;
  if (const char* workers = std::getenv("QLX2CSV_TEST_WORKERS")) {
    settings.workers = static_cast<unsigned>(std::strtoul(workers, nullptr, 10));
  }
  if (const char* bytes = std::getenv("QLX2CSV_TEST_IN_PARTS")) {
    settings.in_parts_bytes = std::strtoull(bytes, nullptr, 10);
  }
  if (const char* budget = std::getenv("QLX2CSV_TEST_BUDGET")) {
    settings.budget_bytes = std::strtoull(budget, nullptr, 10);
    settings.always_in_parts = false;
  }
  return qlx::RealMain(argc, argv, settings);
}
