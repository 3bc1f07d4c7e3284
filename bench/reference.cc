// The plain converter the benchmark compares against: fread the file whole, fprintf each
// value. Same CSV as qlx2csv for well-formed arguments.
//   reference FILE.qlx COLUMNS OUTPUT.csv
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const long columns = std::atol(argv[2]);
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<std::int32_t> words(static_cast<std::size_t>(size) / 4 + 1);
  if (std::fread(words.data(), 1, static_cast<std::size_t>(size), in) !=
      static_cast<std::size_t>(size))
    return 1;
  std::fclose(in);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  const long rows = size / (4 * columns);
  for (long row = 0; row < rows; ++row) {
    for (long column = 0; column < columns; ++column) {
      std::fprintf(out, "%d; ", words[static_cast<std::size_t>(column * rows + row)]);
    }
    std::fputs("\r\n", out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
