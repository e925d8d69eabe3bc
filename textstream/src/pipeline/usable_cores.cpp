#include "pipeline/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/digits.h"

namespace textstream::detail {
namespace {

// The largest CPU number the kernel may report grows with the machine; the
// mask is sized up until the call stops refusing it.
std::optional<std::size_t> CoresInAffinityMask() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return std::nullopt;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) return static_cast<std::size_t>(std::max(count, 1));
    if (errno != EINVAL) return std::nullopt;
  }
  return std::nullopt;
}

// The cgroup v2 path of this process: the "0::" line of /proc/self/cgroup.
std::optional<std::string> OwnCgroup() {
  std::ifstream file("/proc/self/cgroup");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> CoresInQuota(std::string_view cpu_max) {
  while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' '))
    cpu_max.remove_suffix(1);
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> quota =
      DecimalNumber<std::uint64_t>(cpu_max.substr(0, space));
  const std::optional<std::uint64_t> period =
      DecimalNumber<std::uint64_t>(cpu_max.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;
  // A part of a core left over runs no thread of its own to the end.
  return std::max<std::size_t>(*quota / *period, 1);
}

std::optional<std::size_t> CoresInCgroupTree(const std::filesystem::path& mount,
                                             std::string_view group) {
  // The group itself and each of its ancestors, the root last.
  std::vector<std::filesystem::path> levels{mount};
  for (const std::filesystem::path& part :
       std::filesystem::path(group).relative_path()) {
    if (!part.empty()) levels.push_back(levels.back() / part);
  }
  std::optional<std::size_t> tightest;
  for (const std::filesystem::path& level : levels) {
    std::ifstream file(level / "cpu.max");
    std::string line;
    if (!file || !std::getline(file, line)) continue;
    if (const std::optional<std::size_t> cores = CoresInQuota(line))
      tightest = std::min(tightest.value_or(*cores), *cores);
  }
  return tightest;
}

std::size_t UsableCores() {
  std::size_t cores = CoresInAffinityMask().value_or(1);
  if (const std::optional<std::string> group = OwnCgroup()) {
    if (const std::optional<std::size_t> quota =
            CoresInCgroupTree("/sys/fs/cgroup", *group))
      cores = std::min(cores, *quota);
  }
  return cores;
}

}  // namespace textstream::detail
