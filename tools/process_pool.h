// Files converted in place side by side in child processes rather than
// threads. The component maps and unmaps its buffers for every conversion,
// and in one process every unmapping stops all the threads that share the
// address space: measured on a tree of 10,000 small files, threads gained
// nothing over one core, while as many processes ran each at full speed.
#pragma once

#include <cstddef>
#include <functional>

#include "file_outcome.h"

namespace textconv {

// Runs work(i) for each i below `count` in up to `processes` child
// processes, and calls deliver(i, outcome) in this process in the order of
// i. Only what an outcome says crosses (failed, output_failed, notices), so
// work must not hold output. A single item is worked on in this process. To
// be called while this process has no other thread. The shares of children
// the system does not give (ulimit -u, or too few descriptors for their
// pipes) are worked on in this process, in their turn, so that every item is
// done with no child at all.
void RunInProcesses(
    std::size_t count, unsigned processes,
    const std::function<FileOutcome(std::size_t)>& work,
    const std::function<void(std::size_t, FileOutcome&)>& deliver);

}  // namespace textconv
