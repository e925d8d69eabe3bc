/*
 * Hands work to threads in two ways. In the pool, the caller publishes a batch under the lock and
 * wakes the helpers, then all draw indexes from one shared counter until it runs out; the caller
 * leaves only after every helper has checked out. The background thread has a single task slot,
 * and a filled slot means it is busy.
 */
#include "pipeline/parallel.h"

namespace textstream::detail {

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void WorkerPool::StartHelpers(std::size_t wanted) {
  if (helpers_failed_) return;
  const std::size_t seen = batch_;  // a new helper waits for the next batch
  // Helpers are added to those already running: with 8 workers, a batch wanting 3 starts 3, and a
  // later one wanting 9 adds 4 to reach 7.
  while (helpers_.size() < std::min(wanted, WorkerCount() - 1)) {
    try {
      helpers_.emplace_back([this, seen] { HelperLoop(seen); });
    } catch (const std::system_error&) {
      helpers_failed_ = true;  // fewer threads: the caller's does the rest
      return;
    }
  }
}

void WorkerPool::RunErased(std::size_t count,
                           std::function<void(std::size_t)> task) {
  StartHelpers(count - 1);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    task_ = std::move(task);
    count_ = count;
    next_ = 0;
    failure_ = nullptr;
    // Counts even a helper that will find no task left: it still reads the batch's fields, so it
    // must be done before the next batch overwrites them.
    working_ = helpers_.size();
    ++batch_;
  }
  wake_.notify_all();
  Work();
  std::unique_lock<std::mutex> hold(lock_);
  finished_.wait(hold, [this] { return working_ == 0; });
  task_ = nullptr;
  if (failure_) std::rethrow_exception(failure_);
}

void WorkerPool::HelperLoop(std::size_t seen) {
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return stopping_ || batch_ != seen; });
      if (stopping_) return;
      seen = batch_;
    }
    Work();
    bool last = false;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      last = --working_ == 0;
    }
    if (last) finished_.notify_one();
  }
}

void WorkerPool::Work() {
  for (std::size_t i; (i = next_++) < count_;) {
    try {
      task_(i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock_);
      // A throw does not stop the batch; the remaining tasks still run.
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

Background::~Background() {
  Join();
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Background::Run(std::function<void()> task) {
  Join();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      task();
      return;
    }
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    task_ = std::move(task);
  }
  changed_.notify_all();
}

void Background::Join() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return !task_; });
}

void Background::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return stopping_ || task_; });
    if (task_) {
      hold.unlock();
      task_();
      hold.lock();
      // Emptied only after the task has run, so that `Join` keeps waiting during the unlocked
      // call.
      task_ = nullptr;
      changed_.notify_all();
      continue;
    }
    // Reached only when stopping with the slot empty.
    return;
  }
}

}  // namespace textstream::detail
