/*
 * Checks the pure text side of finding a process's memory cgroups: strings in the form of the
 * kernel's files go in, and groups, limits and usages come out, so the tests need no cgroup
 * mounted on the machine. The mount table and the process's cgroup lines are joined into groups, a
 * group's path is spread into the directories from it up to its mount, and the contents of files
 * in such directories are parsed into numbers. A last test covers which cgroup versions should
 * show a memory group at all, judged without the mount table. The tests share constants and line
 * builders but no changing state, so their order does not matter.
 */
#include "memory_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlx {
namespace {

constexpr CgroupVersion kV1 = CgroupVersion::kV1;
constexpr CgroupVersion kV2 = CgroupVersion::kV2;

// A mountinfo line of a cgroup hierarchy: ROOT mounted at MOUNT_POINT.
std::string V1Memory(const std::string& root, const std::string& mount_point,
                     const std::string& controllers = "memory") {
  // The controllers stand among the options after the lone "-", while the root and mount point are
  // the fourth and fifth fields before it. The "shared:17" field is optional in mountinfo, and
  // kOther's lines lack it, so a parser that counted fields to the file system type would fail on
  // one or the other.
  return "40 36 0:36 " + root + " " + mount_point +
         " rw,nosuid,nodev,noexec,relatime shared:17 - cgroup cgroup rw," + controllers + "\n";
}
std::string V2(const std::string& root, const std::string& mount_point) {
  // A cgroup2 line names no controllers, so the mount alone cannot tell whether memory is
  // controlled there. That is why the hybrid case below expects a v2 group beside the v1 one.
  return "46 36 0:42 " + root + " " + mount_point +
         " rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
}
// Mounts that must yield no memory group: a disk, a tmpfs at the usual cgroup path, and a v1
// hierarchy that carries the cpu controller alone.
const std::string kOther =
    "25 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

// The expected groups are compared as a vector, so their order counts too: the hybrid case wants
// v1 before v2. An empty vector means that nothing usable is found, which is a plain result and
// not an error.
struct GroupCase {
  const char* name;
  std::string mountinfo, cgroup;
  std::vector<MemoryGroup> groups;
};

TEST(MemoryGroups, FromMountinfoAndCgroupTexts) {
  // In each expected group the path is what remains of the process's path below the mount's root:
  // "/docker/abc/worker" under a root of "/docker/abc" leaves "/worker", and the root itself
  // leaves an empty path, not "/". The last number counts the ".." steps in the mount's root, so
  // "/../.." gives 2 and "/.." gives 1.
  const GroupCase cases[] = {
      {"v1, the group below the hierarchy's root",
       kOther + V1Memory("/", "/sys/fs/cgroup/memory"),
       "1:cpu:/\n4:memory:/process_api/3a05\n",
       {{kV1, "/sys/fs/cgroup/memory", "/process_api/3a05", 0}}},
      {"hybrid: v1's memory controller, and v2 without it beside",
       kOther + V1Memory("/", "/sys/fs/cgroup/memory") + V2("/", "/sys/fs/cgroup/unified"),
       "4:memory:/ci/job\n0::/ci/job\n",
       {{kV1, "/sys/fs/cgroup/memory", "/ci/job", 0},
        {kV2, "/sys/fs/cgroup/unified", "/ci/job", 0}}},
      {"v2, nested groups",
       V2("/", "/sys/fs/cgroup"),
       "0::/user.slice/user-1000.slice/session-2.scope\n",
       {{kV2, "/sys/fs/cgroup", "/user.slice/user-1000.slice/session-2.scope", 0}}},
      {"v2 container with a namespace of its own: its root is its group",
       V2("/", "/sys/fs/cgroup"),
       "0::/\n",
       {{kV2, "/sys/fs/cgroup", "", 0}}},
      {"v1 container that shows the host's path, mounted at its group",
       V1Memory("/docker/abc", "/sys/fs/cgroup/memory"),
       "9:memory:/docker/abc\n",
       {{kV1, "/sys/fs/cgroup/memory", "", 0}}},
      {"v1 container, the process in a group below the container's",
       V1Memory("/docker/abc", "/sys/fs/cgroup/memory"),
       "9:memory:/docker/abc/worker\n",
       {{kV1, "/sys/fs/cgroup/memory", "/worker", 0}}},
      {"v1 container whose path is not below the mount: the mount's root",
       V1Memory("/kubepods/pod1/c1", "/sys/fs/cgroup/memory"),
       "9:memory:/system.slice/containerd.service\n",
       {{kV1, "/sys/fs/cgroup/memory", "", 0}}},
      {"a cgroup namespace entered after the mount (unshare -C)",
       kOther + V1Memory("/../..", "/sys/fs/cgroup/memory"),
       "4:memory:/\n",
       {{kV1, "/sys/fs/cgroup/memory", "", 2}}},
      {"the same, then moved into a group below the namespace's root",
       V2("/..", "/sys/fs/cgroup"),
       "0::/child\n",
       {{kV2, "/sys/fs/cgroup", "/child", 1}}},
      {"a mount of a group beside the namespace's shows nothing of it",
       V2("/../other", "/sys/fs/cgroup"),
       "0::/\n",
       {}},
      {"a process outside its namespace's root", V2("/", "/sys/fs/cgroup"), "0::/../moved\n", {}},
      {"memory among other controllers, a path with a colon",
       V1Memory("/", "/sys/fs/cgroup/cpu,memory", "cpu,memory"),
       "3:cpu,memory:/a:b/c\n",
       {{kV1, "/sys/fs/cgroup/cpu,memory", "/a:b/c", 0}}},
      {"a blank in the mount point",
       V2("/", "/run/my\\040cgroup"),
       "0::/x\n",
       {{kV2, "/run/my cgroup", "/x", 0}}},
      {"the mount whose root is the deepest above the path",
       V1Memory("/", "/sys/fs/cgroup/memory") + V1Memory("/jobs", "/jobs-memory"),
       "4:memory:/jobs/7\n",
       {{kV1, "/jobs-memory", "/7", 0}}},
      {"no memory controller anywhere", kOther, "1:cpu:/\n0::/\n", {}},
      {"a controller's line without a mount", kOther, "4:memory:/x\n", {}},
      {"the last lines without line ends",
       "46 36 0:42 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw",
       "0::/a",
       {{kV2, "/sys/fs/cgroup", "/a", 0}}},
      {"garbled lines", "nonsense\n- - -\n1 2 3 4\n", "no colons\n0:\n", {}},
  };
  for (const GroupCase& c : cases) {
    EXPECT_EQ(MemoryGroups(c.mountinfo, c.cgroup), c.groups) << c.name;
  }
}

TEST(MemoryGroups, LevelsUpToTheMount) {
  // The group comes first, then its parents, and the mount point last; nothing above the mount is
  // listed.
  EXPECT_EQ(LevelsUpToMount("/sys/fs/cgroup", "/a/b"),
            (std::vector<std::string>{"/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup"}));
  // An empty path names the mount itself, which appears once and without a trailing slash.
  EXPECT_EQ(LevelsUpToMount("/m", ""), std::vector<std::string>{"/m"});
}

TEST(MemoryGroups, FileValues) {
  EXPECT_EQ(ParseMemoryLimit("536870912\n"), 536870912u);
  EXPECT_EQ(ParseMemoryLimit("max\n"), std::nullopt);
  // This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4 KiB page, which v1
  // shows where no limit is set. It must read as no limit, just as v2's "max" does.
  EXPECT_EQ(ParseMemoryLimit("9223372036854771712\n"), std::nullopt);
  EXPECT_EQ(ParseMemoryLimit(""), std::nullopt);
  // Too large for 64 bits: the result is no limit, not a number that wrapped around.
  EXPECT_EQ(ParseMemoryLimit("99999999999999999999999\n"), std::nullopt);

  const std::string v2_stat = "anon_thp 2097152\nanon 1200128\nfile 40960\n";
  // The name must match as a whole: "anon_thp" stands first and would give 2097152 if a prefix
  // were enough.
  EXPECT_EQ(ParseStatField(v2_stat, "anon"), 1200128u);
  // A missing field is nullopt and not 0, so callers can tell the two apart.
  EXPECT_EQ(ParseStatField(v2_stat, "shmem"), std::nullopt);
  const std::string v1_stat = "cache 53248\nrss 1859584\ntotal_cache 53248\ntotal_rss 2859584";
  // The last line has no line end and must still be read. The two rss values differ so that a
  // mix-up of "rss" and "total_rss" shows.
  EXPECT_EQ(ParseStatField(v1_stat, "total_rss"), 2859584u);
  EXPECT_EQ(ParseStatField(v1_stat, "rss"), 1859584u);

  EXPECT_EQ(ParseUsage("19226624\n"), 19226624u);
  EXPECT_EQ(HierarchicalLimit("hierarchical_memory_limit 67108864\n"), 67108864u);
  EXPECT_EQ(HierarchicalLimit("hierarchical_memory_limit 9223372036854771712\n"), std::nullopt);

  EXPECT_TRUE(ListsProcess("12\n345\n7\n", 345));
  // 345 is a prefix of 3456, so the number must match a whole line.
  EXPECT_FALSE(ListsProcess("12\n3456\n7\n", 345));
  EXPECT_FALSE(ListsProcess("", 1));
}

// What a group holds that cannot be reclaimed at once: all of its usage but its file cache.
TEST(MemoryGroups, HeldAtOnce) {
  const std::string v1_stat =
      "cache 9000\nrss 1000\ntotal_active_file 3000\ntotal_inactive_file 4000\ntotal_dirty 500\n";
  // Active and inactive file pages are taken off the usage: 10000 - (3000 + 4000) = 3000.
  // Subtracting "cache" instead would give 1000, and the dirty pages are not counted separately.
  EXPECT_EQ(HeldAtOnce(v1_stat, 10000, kV1), 3000u);
  const std::string v2_stat = "anon 1000\nfile 8000\nactive_file 2000\ninactive_file 6000\n";
  EXPECT_EQ(HeldAtOnce(v2_stat, 9500, kV2), 1500u);
  // The file cache told, 2000 + 6000, exceeds the usage of 7000; the result stops at 0, where an
  // unsigned subtraction would wrap to a huge value.
  EXPECT_EQ(HeldAtOnce(v2_stat, 7000, kV2), 0u);
  EXPECT_EQ(HeldAtOnce("anon 1000\n", 9500, kV2), 9500u);  // no file cache told: all of it
}

TEST(MemoryGroups, ExpectedWhereverTheyAreSeen) {
  // The three tables differ in the hierarchy number and the enabled flag of the memory line:
  // hierarchy 4 is a v1 hierarchy, 0 with enabled 1 leaves memory to v2, and enabled 0 means no
  // memory controller.
  const std::string v1_memory = "#subsys_name\thierarchy\tnum_cgroups\tenabled\nmemory\t4\t90\t1\n";
  const std::string v2_memory = "#subsys_name\thierarchy\tnum_cgroups\tenabled\nmemory\t0\t90\t1\n";
  const std::string no_memory = "#subsys_name\thierarchy\tnum_cgroups\tenabled\nmemory\t0\t1\t0\n";
  struct Case {
    const char* name;
    std::string cgroup;
    std::optional<std::string> controllers;
    bool v1, v2;
  };
  const Case cases[] = {
      {"a v1 memory hierarchy", "4:memory:/a\n0::/\n", v1_memory, true, false},
      {"memory on v2", "0::/a\n", v2_memory, false, true},
      {"memory disabled", "0::/a\n", no_memory, false, false},
      {"/proc/cgroups out of sight: v2 taken to have it", "0::/a\n", std::nullopt, false, true},
      {"no cgroup of either kind", "1:cpu:/\n", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    // The view refers to the string held by the case, which outlives the call; nullopt is passed
    // on as it is, since an absent table gives another answer than one with memory disabled.
    const MemoryGroupsExpected expected = ExpectedMemoryGroups(
        c.cgroup, c.controllers ? std::optional<std::string_view>(*c.controllers) : std::nullopt);
    EXPECT_EQ(expected.v1, c.v1) << c.name;
    EXPECT_EQ(expected.v2, c.v2) << c.name;
  }
}

}  // namespace
}  // namespace qlx
