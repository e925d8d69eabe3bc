// Threads for the long loops of loading and saving big texts. Every call
// still runs to its end on the caller's thread: the threads belong to one
// load or save and are joined before it returns, and small texts never start
// one. The threads are kept for the whole call rather than started per block,
// because starting and ending threads maps and unmaps their stacks, and every
// unmapping interrupts the other cores the process runs on.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "pipeline/usable_cores.h"

namespace textstream::detail {

// Beyond this many, the pieces of a block only queue for memory bandwidth.
inline constexpr std::size_t kMaxWorkers = 8;

// Counted once per process: the cores it may use when it first needs to know.
inline std::size_t WorkerCount() {
  static const std::size_t count = std::min(UsableCores(), kMaxWorkers);
  return count;
}

// Runs batches of tasks side by side: the caller's thread and up to
// WorkerCount() - 1 helpers, started when a batch first has tasks for them
// (each thread also takes a heap of its own, tens of MiB of address space).
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task(i)` for every i in [0, count) and returns when all are done,
  // rethrowing the first exception a task threw.
  template <typename Task>
  void Run(std::size_t count, const Task& task) {
    if (count == 1) {
      task(0);
      return;
    }
    RunErased(count, [&task](std::size_t i) { task(i); });
  }

 private:
  void RunErased(std::size_t count, std::function<void(std::size_t)> task);
  // Up to `wanted` helpers in all.
  void StartHelpers(std::size_t wanted);
  // Takes each batch after the one numbered `seen`.
  void HelperLoop(std::size_t seen);
  // Takes tasks of the current batch until none is left.
  void Work();

  std::vector<std::thread> helpers_;
  bool helpers_failed_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::function<void(std::size_t)> task_;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t batch_ = 0;    // number of the current batch
  std::size_t working_ = 0;  // helpers still on the current batch
  bool stopping_ = false;
  std::exception_ptr failure_;
};

// One thread that runs one task at a time while the caller goes on, or, when
// no thread can be had, runs it at once on the caller's thread; either way
// `Join` then finds it done.
class Background {
 public:
  Background() = default;
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits for the previous task, then starts this one.
  void Run(std::function<void()> task);
  void Join();

 private:
  void Loop();

  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> task_;  // empty when idle
  bool stopping_ = false;
};

}  // namespace textstream::detail
