// Writes a QLX file of seeded pseudo-random words:
//   make-qlx FILE BYTES full|small SEED
// full: every int32 equally likely; small: 0..9999.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

// Refills one block of 65,536 words from the seeded generator and writes as much of it as is still
// wanted, until the requested size is reached. A failed open, write or close ends the run with
// status 1.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make-qlx FILE BYTES full|small SEED\n");
    return 2;
  }
  std::uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
  const bool small = std::strcmp(argv[3], "small") == 0;
  std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) return 1;
  std::vector<std::uint32_t> block(1 << 16);
  while (bytes > 0) {
    for (auto& word : block) {
      word = small ? static_cast<std::uint32_t>(random() % 10000)
                   : static_cast<std::uint32_t>(random());
    }
    // The last block may be cut, even inside a word: 262,150 bytes are one block of 262,144 and
    // then 6.
    const std::uint64_t count = bytes < block.size() * 4 ? bytes : block.size() * 4;
    if (std::fwrite(block.data(), 1, count, file) != count) return 1;
    bytes -= count;
  }
  return std::fclose(file) == 0 ? 0 : 1;
}
