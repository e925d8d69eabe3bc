// How many cores the process may keep busy: the CPUs its affinity mask
// allows, and no more than a cgroup's CPU quota pays for. Threads beyond
// that only take turns on the same cores.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace textstream::detail {

// At least 1.
std::size_t UsableCores();

// The whole cores a cgroup v2 `cpu.max` line ("QUOTA PERIOD") allows, at
// least 1; nothing when there is no limit ("max ...") or the line is not
// understood.
std::optional<std::size_t> CoresInQuota(std::string_view cpu_max);

// The tightest quota on the way from the cgroup `group` (as /proc/self/cgroup
// names it, "/a/b") up to the root of the hierarchy mounted at `mount`.
std::optional<std::size_t> CoresInCgroupTree(const std::filesystem::path& mount,
                                             std::string_view group);

}  // namespace textstream::detail
