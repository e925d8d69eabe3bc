#pragma once

#include <filesystem>
#include <optional>

namespace textstream::detail {

// The process's own descriptor that `path` names (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), if it names one.
std::optional<int> OwnDescriptor(const std::filesystem::path& path);

}  // namespace textstream::detail
