// Data-parallel helper for the long loops of loading and saving big texts.
// Every call still runs to its end on the caller's thread: the workers are
// joined before it returns, and small texts never start one.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace textstream::detail {

inline std::size_t WorkerCount() {
  static const std::size_t count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  return count;
}

// Runs `task(i)` for every i in [0, count), spread over the workers, and
// rethrows the first exception a task threw.
template <typename Task>
void ForEachInParallel(std::size_t count, const Task& task) {
  if (count == 1) {
    task(0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (std::size_t i; (i = next++) < count;) {
      try {
        task(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t helpers = std::min(count, WorkerCount()) - 1;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller's thread does the rest
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

// Starts `task` on a thread of its own, or, when no thread can be had, runs
// it here and now; either way `Join` then finds it done.
class Background {
 public:
  Background() = default;
  ~Background() { Join(); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  template <typename Task>
  void Run(Task task) {
    Join();
    try {
      thread_ = std::thread(std::move(task));
    } catch (const std::system_error&) {
      task();
    }
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace textstream::detail
