// Many files converted side by side on the usable cores, their outcomes
// handed back in the order the files were given, so that output and
// messages read as if each file had been done in turn.
#pragma once

#include <cstddef>
#include <functional>

#include "file_outcome.h"

namespace textconv {

// Runs work(i) for each i below `count` on up to `threads` threads, never
// more than `ahead` items past the one being delivered, and calls
// deliver(i, outcome) on the calling thread in the order of i. Fewer
// threads when the system gives no more, down to none: then each item is
// worked on in its turn on the calling thread.
void RunInOrder(std::size_t count, unsigned threads, std::size_t ahead,
                const std::function<FileOutcome(std::size_t)>& work,
                const std::function<void(std::size_t, FileOutcome&)>& deliver);

}  // namespace textconv
