// The one place that chooses where a run's converted files go: one file to
// standard output or -o; many one after another to standard output; many
// joined into one -o OUTPUT; each into itself (--in-place, --overwrite).
// The files are converted side by side on the usable cores, a failing one
// reported, in the order given, while the rest go on.
#pragma once

#include "command_line.h"

namespace textconv {

struct RunResult {
  bool any_failed = false;  // reported on standard error as it happened
};

// Throws UsageError for charsets that cannot be converted from or to, and
// FileFailure when a joined OUTPUT cannot be begun or saved.
RunResult ConvertFiles(const Request& request);

}  // namespace textconv
