/*
 * Multiplies physical pages by page size, then lowers the product to the smallest soft limit that
 * is set.
 */
#include "files/memory_available.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace textstream::detail {

std::uint64_t MemoryAvailable() {
  std::uint64_t memory = static_cast<std::uint64_t>(::sysconf(_SC_PHYS_PAGES)) *
                         static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    // A limit that cannot be read leaves the figure as it was.
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
  }
  return memory;
}

}  // namespace textstream::detail
