// The memory cgroups of a Linux process, read from the texts of /proc/self/mountinfo and
// /proc/self/cgroup, and the cgroup files' values: text alone, so that it is tested anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

enum class CgroupVersion { kV1, kV2 };

// A memory cgroup of the process, as a directory of a mounted hierarchy.
struct MemoryGroup {
  CgroupVersion version;
  std::string mount_point;
  // The group's directory below mount_point: "" for the mount's root itself, else "/a/b".
  std::string path;
  // Levels between mount_point and path whose names the process cannot see: under a cgroup
  // namespace entered after the hierarchy was mounted, the mount's root lies this many levels
  // above the namespace's root (its root field reads "/.." that many times). The group is then
  // found by looking for the process's own id in the directories that deep.
  unsigned hidden_levels = 0;

  bool operator==(const MemoryGroup&) const = default;
};

// The memory groups of the process: the v1 hierarchy with the memory controller and the v2
// hierarchy, where mounted and listed for the process. The group's directory is the mount's
// for the part of the path below the mount's root; a v1 path that is not below it (a container
// whose /proc/self/cgroup shows the host's path) is the mount's own root, which is the
// container's group.
std::vector<MemoryGroup> MemoryGroups(std::string_view mountinfo, std::string_view cgroup);

// The directories whose limits bind a group whose directory is mount_point + path: its own,
// then each above it, up to mount_point itself.
std::vector<std::string> LevelsUpToMount(std::string_view mount_point, std::string_view path);

// A limit file's value (v2 memory.max, v1 memory.limit_in_bytes): none for "max" and for the
// page-rounded largest value that v1 shows when there is no limit.
std::optional<std::uint64_t> ParseMemoryLimit(std::string_view text);

// The value of a "NAME VALUE" line of memory.stat: v2's anon, v1's total_rss.
std::optional<std::uint64_t> ParseStatField(std::string_view stat, std::string_view name);

// A usage file's value (v2 memory.current, v1 memory.usage_in_bytes).
std::optional<std::uint64_t> ParseUsage(std::string_view text);

// v1's limit of a group within the limits of those above it, from its memory.stat
// (hierarchical_memory_limit), which tells it where the levels above are out of sight: none
// where there is no limit.
std::optional<std::uint64_t> HierarchicalLimit(std::string_view stat);

// What a group of that usage holds that cannot be reclaimed at once, from its memory.stat: all
// but its file cache (v2 active_file and inactive_file, v1 total_active_file and
// total_inactive_file), which the system writes out and reclaims as memory is asked for. Its
// anonymous memory and its kernel memory (stacks, page tables, the caches of its files'
// inodes) are counted, where the usage counts them: the whole usage where the stat does not
// tell the file cache.
std::uint64_t HeldAtOnce(std::string_view stat, std::uint64_t usage, CgroupVersion version);

// Which memory groups the process has, whether or not they can be seen, from the text of
// /proc/self/cgroup and, where it can be read, of /proc/cgroups: a v1 one where a line names
// the memory controller; else a v2 one where a line of the v2 hierarchy is there and the memory
// controller is enabled and in no v1 hierarchy (or /proc/cgroups cannot be read).
struct MemoryGroupsExpected {
  bool v1 = false, v2 = false;
};
MemoryGroupsExpected ExpectedMemoryGroups(std::string_view cgroup,
                                          std::optional<std::string_view> controllers);

// Whether a cgroup.procs text lists the process id.
bool ListsProcess(std::string_view procs, long process);

}  // namespace qlx
