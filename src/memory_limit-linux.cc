// The memory a Linux process may still take: physical memory, within its memory cgroups'
// limits less what they hold that cannot be reclaimed, and within its address space and data
// limits less what is mapped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_groups.h"
#include "platform.h"

namespace qlx::platform {
namespace {

// The smaller of two memory sizes, UINT64_MAX standing for no limit.
std::uint64_t Smaller(std::uint64_t a, std::uint64_t b) noexcept { return a < b ? a : b; }

// A small file of /proc or of a cgroup, whole; none when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) text.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

std::uint64_t PhysicalMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  return pages > 0 && page_size > 0
             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
             : UINT64_MAX;
}

// RLIMIT_AS less the address space mapped, RLIMIT_DATA less the private writable memory.
std::uint64_t RoomWithinProcessLimits() {
  rlimit address_space{}, data{};
  const bool limited_as =
      getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY;
  const bool limited_data = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
  if (!limited_as && !limited_data) return UINT64_MAX;
  // statm: pages of the whole address space first, of data and stack sixth.
  const std::optional<std::string> statm = ReadText("/proc/self/statm");
  std::uint64_t fields[6] = {};
  if (statm) {
    std::size_t field = 0;
    for (const char c : *statm) {
      if (c == ' ') {
        if (++field == 6) break;
      } else if (c >= '0' && c <= '9') {
        fields[field] = fields[field] * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
  }
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto room = [](std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
  };
  std::uint64_t smallest = UINT64_MAX;
  if (limited_as) smallest = room(address_space.rlim_cur, fields[0] * page);
  if (limited_data) smallest = Smaller(smallest, room(data.rlim_cur, fields[5] * page));
  return smallest;
}

// The group's directory where the namespace hides the levels above it: the directory that
// deep below the mount whose group lists this process. A bounded search: it gives up, and
// the limit is missed, on hierarchies of thousands of groups.
constexpr int kMostDirectoriesSearched = 4096;

std::optional<std::string> FindHiddenGroup(const MemoryGroup& group) {
  std::vector<std::string> level = {group.mount_point};
  int searched = 0;
  for (unsigned depth = 0; depth < group.hidden_levels; ++depth) {
    std::vector<std::string> next;
    for (const std::string& directory : level) {
      DIR* listing = opendir(directory.c_str());
      if (listing == nullptr) continue;
      while (const dirent* entry = readdir(listing)) {
        if (entry->d_type != DT_DIR || entry->d_name[0] == '.') continue;
        if (++searched > kMostDirectoriesSearched) break;
        next.push_back(directory + "/" + entry->d_name);
      }
      closedir(listing);
    }
    level = std::move(next);
  }
  for (const std::string& candidate : level) {
    const std::optional<std::string> procs = ReadText(candidate + group.path + "/cgroup.procs");
    if (procs && ListsProcess(*procs, static_cast<long>(getpid()))) {
      return candidate.substr(group.mount_point.size()) + group.path;
    }
  }
  return std::nullopt;
}

// The room the memory groups leave, and the limit file of the level that leaves the least.
struct GroupRoom {
  std::uint64_t bytes = UINT64_MAX;
  std::string binding_limit;
};

GroupRoom RoomWithinGroups(const std::vector<MemoryGroup>& groups) {
  GroupRoom room;
  for (const MemoryGroup& group : groups) {
    std::optional<std::string> path = group.path;
    if (group.hidden_levels > 0) path = FindHiddenGroup(group);
    if (!path) continue;
    const bool v2 = group.version == CgroupVersion::kV2;
    for (const std::string& level : LevelsUpToMount(group.mount_point, *path)) {
      const std::string limit_file = level + (v2 ? "/memory.max" : "/memory.limit_in_bytes");
      const std::optional<std::string> limit_text = ReadText(limit_file);
      const std::optional<std::uint64_t> limit =
          limit_text ? ParseMemoryLimit(*limit_text) : std::nullopt;
      if (!limit) continue;
      // What the group holds that cannot be reclaimed (no swap counted on): its anonymous
      // memory, its own and its descendants'.
      const std::optional<std::string> stat = ReadText(level + "/memory.stat");
      const std::optional<std::uint64_t> held =
          stat ? ParseStatField(*stat, v2 ? "anon" : "total_rss") : std::nullopt;
      const std::uint64_t left = *limit > held.value_or(0) ? *limit - held.value_or(0) : 0;
      if (left < room.bytes) room = {left, limit_file};
    }
  }
  return room;
}

}  // namespace

MemoryBudget TakeMemoryBudget() noexcept {
  try {
    const std::optional<std::string> mountinfo = ReadText("/proc/self/mountinfo");
    const std::optional<std::string> cgroup = ReadText("/proc/self/cgroup");
    const std::vector<MemoryGroup> groups =
        mountinfo && cgroup ? MemoryGroups(*mountinfo, *cgroup) : std::vector<MemoryGroup>{};
    GroupRoom room = RoomWithinGroups(groups);
    Handle hold = kNoHandle;
    if (!room.binding_limit.empty()) {
      // Runs of this program in the same group take their budgets one at a time: the holder
      // makes and touches its large allocations before it lets go, so that the next one sees
      // them. A group's file can be locked by anyone who may read it.
      const int fd = open(room.binding_limit.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        int locked;
        do {
          locked = flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) {
          hold = fd;
          room = RoomWithinGroups(groups);  // as it is now, after those before this one
        } else {
          close(fd);
        }
      }
    }
    const std::uint64_t bytes =
        Smaller(Smaller(PhysicalMemory(), room.bytes), RoomWithinProcessLimits());
    return {bytes, hold};
  } catch (const std::bad_alloc&) {
    return {UINT64_MAX, kNoHandle};
  }
}

void ReleaseMemoryBudget(Handle hold) noexcept {
  if (hold != kNoHandle) close(static_cast<int>(hold));
}

}  // namespace qlx::platform
