/*
 * One mutex guards the flags and the errno that the writing thread shares with a single worker,
 * and one condition variable wakes both sides. A request raises wanted_, the worker trades it for
 * flushing_ around an fdatasync, and Finish sleeps until both are down.
 */
#include "files/background_flush.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace textstream::detail {

// Called on the writing thread only, as `Request` is.
bool BackgroundFlush::Started() {
  if (!tried_) {
    tried_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to spare (a process limit): the file is flushed at the end.
    }
  }
  return thread_.joinable();
}

BackgroundFlush::~BackgroundFlush() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wanted_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundFlush::Request() {
  // Without a worker wanted_ must stay false, or Finish would wait forever.
  if (!Started()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wanted_ = true;
  }
  changed_.notify_all();
}

int BackgroundFlush::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !wanted_ && !flushing_; });
  return error_;
}

void BackgroundFlush::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return wanted_ || stopping_; });
    if (stopping_) return;
    // Lowered before the flush, so a request arriving during it earns another pass; several
    // arriving meanwhile merge into one.
    wanted_ = false;
    flushing_ = true;
    lock.unlock();
    int error = 0;
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    lock.lock();
    flushing_ = false;
    // A later success must not erase an earlier failure.
    if (error_ == 0) error_ = error;
    changed_.notify_all();
  }
}

}  // namespace textstream::detail
