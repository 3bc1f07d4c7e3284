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

// Whether a cgroup.procs text lists the process id.
bool ListsProcess(std::string_view procs, long process);

}  // namespace qlx
