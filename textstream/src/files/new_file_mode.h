// The mode a new file gets in a folder, worked out without making one, for a
// file made under another mode first (a private temporary) that is to end as
// any new file there would.
#pragma once

#include <sys/types.h>

namespace textstream::detail {

// What open(2) with mode 0666 would give a new file in the folder open as
// `folder_fd`: the folder's default access control list decides where it has
// one (the umask then plays no part), else 0666 less the process's umask.
mode_t NewFileMode(int folder_fd);

}  // namespace textstream::detail
