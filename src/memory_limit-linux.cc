// The memory a Linux process may use: physical memory, within its memory cgroups' limits.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform.h"

namespace qlx::platform {
namespace {

// The smaller of two memory sizes, 0 standing for none known.
std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) noexcept {
  return a == 0 ? b : b == 0 ? a : std::min(a, b);
}

// A limit read from a cgroup file: a byte count, or 0 for none ("max", or the huge page
// multiple that cgroup v1 shows for no limit) or no such file.
std::uint64_t ReadLimit(const std::string& path) noexcept {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32];
  const ssize_t length = read(fd, text, sizeof text);
  close(fd);
  std::uint64_t value = 0;
  for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value >= std::uint64_t{1} << 62) return 0;
  }
  return value;
}

// The smallest limit along a cgroup's path, from the cgroup up to the hierarchy's root. Inside
// a container the path names cgroups outside it: the root is then the container's own.
std::uint64_t PathLimit(std::string_view root, std::string_view path, std::string_view file) {
  std::uint64_t smallest = 0;
  for (;;) {
    std::string name(root);
    name.append(path).append(file);
    smallest = Smaller(smallest, ReadLimit(name));
    const std::size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string_view::npos) return smallest;
    path = path.substr(0, slash);
  }
}

// The memory limit of this process's cgroups: cgroup v2's memory.max, or v1's memory
// controller's limit, whichever the system has; 0 for none.
std::uint64_t CgroupLimit() noexcept {
  try {
    const int fd = open("/proc/self/cgroup", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string table;
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) {
      table.append(block, static_cast<std::size_t>(got));
    }
    close(fd);
    std::uint64_t smallest = 0;
    std::string_view rest = table;
    while (!rest.empty()) {
      // Lines of "ID:CONTROLLERS:PATH": "0::PATH" for v2, CONTROLLERS naming memory for v1.
      const std::string_view line = rest.substr(0, rest.find('\n'));
      rest.remove_prefix(std::min(rest.size(), line.size() + 1));
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first == line.npos ? line.size() : first + 1);
      if (second == line.npos) continue;
      const std::string_view controllers = line.substr(first + 1, second - first - 1);
      const std::string_view path = line.substr(second + 1);
      std::uint64_t limit = 0;
      if (line.substr(0, first) == "0" && controllers.empty()) {
        limit = PathLimit("/sys/fs/cgroup", path, "/memory.max");
      } else if (controllers == "memory" || controllers.starts_with("memory,") ||
                 controllers.ends_with(",memory") ||
                 controllers.find(",memory,") != controllers.npos) {
        limit = PathLimit("/sys/fs/cgroup/memory", path, "/memory.limit_in_bytes");
      }
      smallest = Smaller(smallest, limit);
    }
    return smallest;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace

std::uint64_t UsableMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::uint64_t memory =
      pages > 0 && page_size > 0
          ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
          : 0;
  return Smaller(memory, CgroupLimit());
}

}  // namespace qlx::platform
