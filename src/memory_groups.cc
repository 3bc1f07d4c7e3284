// The memory cgroups of a Linux process, read from the texts of /proc/self/mountinfo and
// /proc/self/cgroup, and the cgroup files' values.
#include "memory_groups.h"

#include <algorithm>

namespace qlx {
namespace {

// The lines of a text, the last one with or without its line end.
template <typename Visit>
void ForEachLine(std::string_view text, const Visit& visit) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    visit(text.substr(0, end));
    text.remove_prefix(std::min(text.size(), end + 1));
  }
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool HasItem(std::string_view list, std::string_view item) {
  const std::vector<std::string_view> items = Split(list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// mountinfo writes a blank, a tab, a line end and a backslash in a field as \040, \011, \012
// and \134.
std::string Unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4 && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// A path's names, "." and empty names dropped.
std::vector<std::string_view> Names(std::string_view path) {
  std::vector<std::string_view> names;
  for (const std::string_view name : Split(path, '/')) {
    if (!name.empty() && name != ".") names.push_back(name);
  }
  return names;
}

std::string Join(const std::vector<std::string_view>& names, std::size_t from) {
  std::string path;
  for (std::size_t i = from; i < names.size(); ++i) path.append("/").append(names[i]);
  return path;
}

struct Mount {
  CgroupVersion version;
  std::string root, mount_point;
};

std::vector<Mount> CgroupMounts(std::string_view mountinfo) {
  std::vector<Mount> mounts;
  ForEachLine(mountinfo, [&](std::string_view line) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    const std::vector<std::string_view> fields = Split(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4 ||
        dash - fields.begin() < 6) {
      return;
    }
    const std::string_view type = dash[1], super_options = dash[3];
    if (type == "cgroup2") {
      mounts.push_back({CgroupVersion::kV2, Unescape(fields[3]), Unescape(fields[4])});
    } else if (type == "cgroup" && HasItem(super_options, "memory")) {
      mounts.push_back({CgroupVersion::kV1, Unescape(fields[3]), Unescape(fields[4])});
    }
  });
  return mounts;
}

// How well a mount shows the group at path: 3 and more, a mount whose root is above the path
// (the longer its root, the better); 2, a root hidden above the namespace's; 1, a root the path
// is not below; 0, none at all.
struct Placement {
  std::size_t rank = 0;
  MemoryGroup group;
};

Placement Place(const Mount& mount, std::string_view path) {
  const std::vector<std::string_view> root = Names(mount.root), own = Names(path);
  Placement placement{0, {mount.version, mount.mount_point, "", 0}};
  // A path that starts above the namespace's root: the process sits outside it.
  if (!own.empty() && own[0] == "..") return placement;
  std::size_t ups = 0;
  while (ups < root.size() && root[ups] == "..") ++ups;
  if (ups > 0) {
    if (ups < root.size()) return placement;  // a root beside the namespace's: not this group
    placement.rank = 2;
    placement.group.path = Join(own, 0);
    placement.group.hidden_levels = static_cast<unsigned>(ups);
    return placement;
  }
  if (root.size() <= own.size() && std::equal(root.begin(), root.end(), own.begin())) {
    placement.rank = 3 + root.size();
    placement.group.path = Join(own, root.size());
    return placement;
  }
  placement.rank = 1;
  return placement;
}

}  // namespace

std::vector<MemoryGroup> MemoryGroups(std::string_view mountinfo, std::string_view cgroup) {
  const std::vector<Mount> mounts = CgroupMounts(mountinfo);
  std::vector<MemoryGroup> groups;
  ForEachLine(cgroup, [&](std::string_view line) {
    // ID:CONTROLLERS:PATH, the path itself possibly holding colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    CgroupVersion version;
    if (line.substr(0, first) == "0" && controllers.empty()) {
      version = CgroupVersion::kV2;
    } else if (HasItem(controllers, "memory")) {
      version = CgroupVersion::kV1;
    } else {
      return;
    }
    Placement best;
    for (const Mount& mount : mounts) {
      if (mount.version != version) continue;
      Placement placement = Place(mount, path);
      if (placement.rank > best.rank) best = std::move(placement);
    }
    if (best.rank == 0) return;
    if (std::find(groups.begin(), groups.end(), best.group) == groups.end()) {
      groups.push_back(std::move(best.group));
    }
  });
  return groups;
}

std::vector<std::string> LevelsUpToMount(std::string_view mount_point, std::string_view path) {
  std::vector<std::string_view> names = Names(path);
  std::vector<std::string> levels;
  for (;;) {
    levels.push_back(std::string(mount_point) + Join(names, 0));
    if (names.empty()) return levels;
    names.pop_back();
  }
}

namespace {

// The count that text starts with; digits, when given, says how many digits it takes.
std::optional<std::uint64_t> ParseCount(std::string_view text,
                                        std::size_t* digits_taken = nullptr) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
  }
  if (digits == 0) return std::nullopt;
  if (digits_taken != nullptr) *digits_taken = digits;
  return value;
}

}  // namespace

std::optional<std::uint64_t> ParseMemoryLimit(std::string_view text) {
  const std::optional<std::uint64_t> value = ParseCount(text);
  // v1 shows no limit as the largest signed 64-bit count rounded down to a page.
  if (!value || *value >= std::uint64_t{1} << 62) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseStatField(std::string_view stat, std::string_view name) {
  std::optional<std::uint64_t> found;
  ForEachLine(stat, [&](std::string_view line) {
    if (!found && line.size() > name.size() && line.starts_with(name) && line[name.size()] == ' ') {
      found = ParseCount(line.substr(name.size() + 1));
    }
  });
  return found;
}

std::optional<std::uint64_t> ParseUsage(std::string_view text) { return ParseCount(text); }

std::optional<std::uint64_t> HierarchicalLimit(std::string_view stat) {
  const std::optional<std::uint64_t> limit = ParseStatField(stat, "hierarchical_memory_limit");
  if (!limit || *limit >= std::uint64_t{1} << 62) return std::nullopt;
  return limit;
}

std::uint64_t HeldAtOnce(std::string_view stat, std::uint64_t usage, CgroupVersion version) {
  const bool v2 = version == CgroupVersion::kV2;
  const std::optional<std::uint64_t> active =
      ParseStatField(stat, v2 ? "active_file" : "total_active_file");
  const std::optional<std::uint64_t> inactive =
      ParseStatField(stat, v2 ? "inactive_file" : "total_inactive_file");
  if (!active || !inactive) return usage;
  const std::uint64_t file = *active + *inactive;
  return usage > file ? usage - file : 0;
}

MemoryGroupsExpected ExpectedMemoryGroups(std::string_view cgroup,
                                          std::optional<std::string_view> controllers) {
  MemoryGroupsExpected expected;
  bool v2_line = false;
  ForEachLine(cgroup, [&](std::string_view line) {
    const std::vector<std::string_view> fields = Split(line, ':');
    if (fields.size() < 3) return;
    if (fields[0] == "0" && fields[1].empty()) v2_line = true;
    if (HasItem(fields[1], "memory")) expected.v1 = true;
  });
  if (expected.v1 || !v2_line) return expected;
  if (!controllers) {
    expected.v2 = true;
    return expected;
  }
  // #subsys_name hierarchy num_cgroups enabled
  ForEachLine(*controllers, [&](std::string_view line) {
    std::vector<std::string_view> fields = Split(line, '\t');
    if (fields.size() < 4) fields = Split(line, ' ');
    if (fields.size() >= 4 && fields[0] == "memory" && fields[1] == "0" && fields[3] == "1") {
      expected.v2 = true;
    }
  });
  return expected;
}

bool ListsProcess(std::string_view procs, long process) {
  bool listed = false;
  ForEachLine(procs, [&](std::string_view line) {
    std::size_t digits = 0;
    const std::optional<std::uint64_t> id = ParseCount(line, &digits);
    if (id && digits == line.size() && *id == static_cast<std::uint64_t>(process)) {
      listed = true;
    }
  });
  return listed;
}

}  // namespace qlx
