// Writing into a regular file's cache without stalling the kernel's copy.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/buffer.h"

namespace textstream::detail {

// The kernel copies a write's bytes into the file's cache forwards, and on
// some processors (measured on an AMD EPYC) that copy runs five times slower
// when each store lands 1 to 31 bytes past its load within a 4 KiB page, as if
// each load waited on the store before it (measured: 160 MiB in 1 MiB writes,
// 21 ms at any other distance, 118 ms at those). Where a byte lands is its
// place in the file, and text after a byte-order mark of 2 or 3 bytes, or any
// piece whose offset happens to fall so, would meet it on every write. Such
// bytes go through a small buffer placed a multiple of 64 bytes from their
// place.
class UnaliasedWriter {
 public:
  // Writes at most `size` bytes from `data` into `fd`, whose position is
  // `offset`; returns what ::write returns.
  ssize_t Write(int fd, const unsigned char* data, std::size_t size,
                std::uint64_t offset);

 private:
  ByteBuffer bounce_;  // made at the first write that needs it
};

}  // namespace textstream::detail
