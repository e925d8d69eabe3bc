// A pipe's buffer, widened for a conversion that streams through it.
#pragma once

namespace textstream::detail {

// Widens the buffer of the pipe `fd` to as much as an unprivileged process
// may give one (fs.pipe-max-size, 1 MiB unless the system says less); a
// pipe that stays as it was works as before. Each time the buffer fills or
// empties, the process at the other end is woken; with the default 64 KiB,
// those wake-ups and the switches between the processes, not the copying,
// bound a conversion between two pipes.
void WidenPipe(int fd);

}  // namespace textstream::detail
