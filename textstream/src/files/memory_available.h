#pragma once

#include <cstdint>

namespace textstream::detail {

// The most memory this process may use: the machine's, or less where a limit
// (ulimit -v, ulimit -d) says so.
std::uint64_t MemoryAvailable();

}  // namespace textstream::detail
