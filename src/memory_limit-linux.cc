// The memory a Linux process may still take: physical memory, within its memory cgroups'
// limits less what they hold that cannot be reclaimed at once, and within its address space and
// data limits less what is mapped; and the hold that runs of one tree of groups claim under.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "memory_budget.h"
#include "memory_groups.h"
#include "platform.h"

namespace qlx::platform {
namespace {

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

// RLIMIT_AS less the address space mapped, RLIMIT_DATA less the private writable memory. Where
// /proc/self/statm cannot be read, half of each limit is taken as mapped.
std::uint64_t RoomWithinProcessLimits() {
  rlimit address_space{}, data{};
  const bool limited_as =
      getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY;
  const bool limited_data = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
  if (!limited_as && !limited_data) return UINT64_MAX;
  // statm: pages of the whole address space first, of data and stack sixth.
  const std::optional<std::string> statm = ReadText("/proc/self/statm");
  std::uint64_t fields[6] = {};
  std::size_t field = 0;
  if (statm) {
    for (const char c : *statm) {
      if (c == ' ') {
        if (++field == 6) break;
      } else if (c >= '0' && c <= '9') {
        fields[field] = fields[field] * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
  }
  const bool seen = field >= 5;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto room = [seen](std::uint64_t limit, std::uint64_t used) {
    if (!seen) return limit / 2;
    return limit > used ? limit - used : 0;
  };
  std::uint64_t smallest = UINT64_MAX;
  if (limited_as) smallest = room(address_space.rlim_cur, fields[0] * page);
  if (limited_data) smallest = std::min(smallest, room(data.rlim_cur, fields[5] * page));
  return smallest;
}

// The group's directory where the namespace hides the levels above it: the directory that
// deep below the mount whose group lists this process. A bounded search: it gives up, and
// the group is not seen, on hierarchies of thousands of groups.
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

bool IsDirectory(const std::string& path) noexcept {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A level of a memory group: a directory whose limit binds the process.
struct Level {
  std::string directory;
  CgroupVersion version;
};

// A level's limit (v1: within the limits above it, which memory.stat tells where they are out
// of sight), what it holds that cannot be reclaimed at once, and its usage. limit is none where
// the level has no limit; the whole is none where its files cannot be read.
struct LevelState {
  std::optional<std::uint64_t> limit;
  std::uint64_t held = 0, usage = 0;
};

std::optional<LevelState> StateOf(const Level& level) {
  const bool v2 = level.version == CgroupVersion::kV2;
  const std::optional<std::string> limit_text =
      ReadText(level.directory + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
  // A v2 level without memory.max has no memory controller, so no limit; a v1 level has one.
  if (!limit_text) {
    if (v2) return LevelState{};
    return std::nullopt;
  }
  LevelState state;
  state.limit = ParseMemoryLimit(*limit_text);
  const std::optional<std::string> stat = ReadText(level.directory + "/memory.stat");
  const std::optional<std::string> usage_text =
      ReadText(level.directory + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
  if (!stat || !usage_text) return std::nullopt;
  if (!v2) {
    const std::optional<std::uint64_t> above = HierarchicalLimit(*stat);
    if (above && (!state.limit || *above < *state.limit)) state.limit = above;
  }
  state.usage = ParseUsage(*usage_text).value_or(0);
  state.held = HeldAtOnce(*stat, state.usage, level.version);
  return state;
}

// The limits that bind the process, found once from /proc/self/mountinfo and
// /proc/self/cgroup. Where the groups cannot be seen (/proc or the cgroup file system hidden, a
// chroot), the process is taken to be in the smallest group the program is made for.
class LinuxMemoryLimits final : public MemoryLimits {
 public:
  LinuxMemoryLimits() {
    const std::optional<std::string> mountinfo = ReadText("/proc/self/mountinfo");
    const std::optional<std::string> cgroup = ReadText("/proc/self/cgroup");
    if (!mountinfo || !cgroup) {
      blind_ = true;
      return;
    }
    const std::optional<std::string> controllers = ReadText("/proc/cgroups");
    const std::vector<MemoryGroup> groups = MemoryGroups(*mountinfo, *cgroup);
    const MemoryGroupsExpected expected = ExpectedMemoryGroups(
        *cgroup, controllers ? std::optional<std::string_view>(*controllers) : std::nullopt);
    const auto found = [&](CgroupVersion version) {
      return std::any_of(groups.begin(), groups.end(),
                         [&](const MemoryGroup& group) { return group.version == version; });
    };
    if ((expected.v1 && !found(CgroupVersion::kV1)) ||
        (expected.v2 && !found(CgroupVersion::kV2))) {
      blind_ = true;
    }
    for (const MemoryGroup& group : groups) {
      std::optional<std::string> path = group.path;
      if (group.hidden_levels > 0) path = FindHiddenGroup(group);
      if (!path || !IsDirectory(group.mount_point + *path)) {
        blind_ = true;
        continue;
      }
      // The levels with a limit, and of those the topmost: every run whose group lies below it
      // sees the same file, and takes its hold on it.
      std::string topmost;
      for (const std::string& directory : LevelsUpToMount(group.mount_point, *path)) {
        const Level level{directory, group.version};
        const std::optional<LevelState> state = StateOf(level);
        if (!state) {
          blind_ = true;
          break;
        }
        if (!state->limit) continue;
        levels_.push_back(level);
        topmost = directory +
                  (group.version == CgroupVersion::kV2 ? "/memory.max" : "/memory.limit_in_bytes");
      }
      // The group whose limits bind: its processes are the ones a waiting run watches.
      if (hold_file_.empty() && !topmost.empty()) {
        hold_file_ = topmost;
        processes_file_ = group.mount_point + *path + "/cgroup.procs";
      }
    }
  }

  MemoryRoom Room() override {
    MemoryRoom room;
    room.physical = PhysicalMemory();
    room.process_room = RoomWithinProcessLimits();
    if (blind_) {
      room.group_room = room.group_limit = kSmallestGroup;
      return room;
    }
    for (const Level& level : levels_) {
      const std::optional<LevelState> state = StateOf(level);
      if (!state) {
        room.group_room = std::min(room.group_room, kSmallestGroup);
        room.group_limit = std::min(room.group_limit, kSmallestGroup);
        continue;
      }
      if (!state->limit) continue;
      const std::uint64_t limit = *state->limit;
      room.group_limit = std::min(room.group_limit, limit);
      room.group_room = std::min(room.group_room, limit > state->held ? limit - state->held : 0);
    }
    return room;
  }

  MemoryActivity Activity() override {
    MemoryActivity activity;
    for (const Level& level : levels_) {
      const bool v2 = level.version == CgroupVersion::kV2;
      const std::optional<std::string> usage =
          ReadText(level.directory + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
      if (usage) activity.usage += ParseUsage(*usage).value_or(0);
    }
    if (const std::optional<std::string> procs = ReadText(processes_file_)) {
      activity.processes = std::hash<std::string>{}(*procs);
    }
    return activity;
  }

  // Runs of this program under the same limited level take the hold one at a time; a file of a
  // group can be locked by anyone who may read it, so the wait for it is bounded.
  Handle TakeHold(std::chrono::milliseconds most, bool& had_in_time) override {
    had_in_time = true;
    if (hold_file_.empty()) return kNoHandle;
    const int fd = open(hold_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kNoHandle;
    const auto deadline = std::chrono::steady_clock::now() + most;
    std::chrono::microseconds pause{500};
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
      if (errno != EWOULDBLOCK && errno != EINTR) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        had_in_time = false;
        break;
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds{8000});
    }
    close(fd);
    return kNoHandle;
  }

  void Pause(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }

 private:
  bool blind_ = false;
  std::vector<Level> levels_;
  std::string hold_file_;
  std::string processes_file_;
};

}  // namespace

std::unique_ptr<MemoryLimits> FindMemoryLimits() { return std::make_unique<LinuxMemoryLimits>(); }

void ReleaseMemoryBudget(Handle hold) noexcept {
  if (hold != kNoHandle) close(static_cast<int>(hold));
}

}  // namespace qlx::platform
